/*
 * Reads and writes the length-prefixed messages of the native messaging host and turns a request
 * body into a checked URL list. MessageReader::Next pulls the 4-byte prefix and then the body
 * through ReadFully, which loops over the injected ReadFunction. main hands each kMessage body to
 * ParseRequest, which checks every URL with AcceptableUrl. Answers built by SuccessAnswer or
 * ErrorAnswer are wrapped by Frame before they are written. The reader keeps no state between
 * messages beyond its read function, so calls to Next simply follow each other on one stream.
 */
#include "tools/native_host/native_message.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <cstring>

namespace snaphook::native_host {

// Loops because one read may deliver only part of the request; it returns fewer than `size` bytes
// only when the read function reports end of input (0), and -1 on any negative return even if some
// bytes had already arrived.
std::ptrdiff_t MessageReader::ReadFully(std::uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::ptrdiff_t got = read_(buffer + done, size - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(done);
}

ReadOutcome MessageReader::Next() {
  ReadOutcome outcome;
  std::uint8_t prefix[4];
  const std::ptrdiff_t prefix_read = ReadFully(prefix, sizeof prefix);
  if (prefix_read < 0) {
    outcome.kind = ReadOutcome::Kind::kReadError;
    return outcome;
  }
  // No byte at all before the end is a clean end; the outcome's default kind is kEnd.
  if (prefix_read == 0) return outcome;  // kEnd
  // One to three prefix bytes mean the stream stopped inside a length.
  if (prefix_read < 4) {
    outcome.kind = ReadOutcome::Kind::kTruncated;
    return outcome;
  }
  std::uint32_t length = 0;
  std::memcpy(&length, prefix, sizeof length);  // native byte order, as the browsers write it
  // Set before the size check so the oversize answer can report the declared length; a length of
  // exactly kMaxMessageBytes is still read.
  outcome.declared_length = length;
  if (length > kMaxMessageBytes) {
    outcome.kind = ReadOutcome::Kind::kOversize;
    return outcome;
  }
  // The buffer grows with the bytes that arrive rather than with the
  // declared length, so a lying prefix costs nothing.
  constexpr std::size_t kChunk = 64 * 1024;
  std::string body;
  while (body.size() < length) {
    // Example: a declared length of 100000 is read as 65536 bytes and then 34464; a length of 0
    // skips the loop and yields an empty kMessage body.
    const std::size_t want = std::min<std::size_t>(kChunk, length - body.size());
    const std::size_t old_size = body.size();
    body.resize(old_size + want);
    const std::ptrdiff_t got = ReadFully(reinterpret_cast<std::uint8_t*>(body.data() + old_size), want);
    if (got < 0) {
      outcome.kind = ReadOutcome::Kind::kReadError;
      return outcome;
    }
    // ReadFully falls short only at end of input, so a short chunk means the body was cut off.
    if (static_cast<std::size_t>(got) < want) {
      outcome.kind = ReadOutcome::Kind::kTruncated;
      return outcome;
    }
  }
  outcome.kind = ReadOutcome::Kind::kMessage;
  outcome.body = std::move(body);
  return outcome;
}

// Writes the body size as a native-order 32-bit prefix, the same layout Next reads, followed by
// the bytes unchanged.
std::string Frame(std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string framed(sizeof length, '\0');
  std::memcpy(framed.data(), &length, sizeof length);
  framed.append(body);
  return framed;
}

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// One-line JSON, since each answer becomes a single framed message.
std::string Compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// Every byte is checked first, so a control character or "|" rejects even a data URL; "data:"
// alone is refused because something must follow it.
bool AcceptableUrl(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '|') return false;
  }
  if (StartsWithNoCase(url, "data:")) return url.size() > 5;
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    // A host must follow the scheme.
    if (StartsWithNoCase(url, scheme)) return url.size() > scheme.size() && url[scheme.size()] != '/';
  }
  return false;
}

std::optional<SendRequest> ParseRequest(std::string_view body, std::string& error) {
  QJsonParseError parse_error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &parse_error);
  if (parse_error.error != QJsonParseError::NoError) {
    error = "The message is not valid JSON: " + parse_error.errorString().toStdString();
    return std::nullopt;
  }
  if (!document.isObject()) {
    error = "The message is not a JSON object";
    return std::nullopt;
  }
  const QJsonObject request = document.object();
  // A missing or non-string command reads as an empty string and fails here like an unknown one.
  if (request.value("command").toString() != QLatin1String("send")) {
    error = "The message asks for no known command";
    return std::nullopt;
  }
  const QJsonValue list_value = request.value("urlList");
  if (!list_value.isString()) {
    error = "The message carries no URL list";
    return std::nullopt;
  }
  const std::string list = list_value.toString().toStdString();
  SendRequest accepted;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    const std::string_view url(list.data() + start, end - start);
    if (!url.empty()) {
      if (!AcceptableUrl(url)) {
        // The rejected URL is quoted up to 80 bytes, with "..." added when it was longer.
        constexpr std::size_t kShown = 80;
        error = "Only http, https and data URLs can be sent: " + std::string(url.substr(0, kShown)) +
                (url.size() > kShown ? "..." : "");
        return std::nullopt;
      }
      accepted.url_list.append(url).push_back('|');
      ++accepted.count;
    }
    start = end + 1;
  }
  // An empty string, or one holding only separators, ends here.
  if (accepted.count == 0) {
    error = "The list holds no picture URLs";
    return std::nullopt;
  }
  return accepted;
}

std::string SuccessAnswer(std::size_t count, long long pid) {
  QJsonObject answer;
  answer["ok"] = true;
  answer["count"] = static_cast<qint64>(count);
  answer["pid"] = static_cast<qint64>(pid);
  return Compact(answer);
}

// The hresult member appears only when its text is non-empty, matching the optional field of the
// answer.
std::string ErrorAnswer(std::string_view error, std::string_view hresult) {
  QJsonObject answer;
  answer["ok"] = false;
  answer["error"] = QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size()));
  if (!hresult.empty()) answer["hresult"] = QString::fromUtf8(hresult.data(), static_cast<qsizetype>(hresult.size()));
  return Compact(answer);
}

}  // namespace snaphook::native_host
