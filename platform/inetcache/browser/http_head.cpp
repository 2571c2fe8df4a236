/*
 * Parses stored HTTP response heads, whether NUL-separated or split into lines, works out an
 * entry's expiry from its caching headers and HTTP dates, and undoes Content-Encoding. ParseLines
 * builds an HttpHead from whatever line source LineSplitter gives it; ExpiryOf reads that head
 * through Header, using MaxAgeOf, DeltaSeconds and ParseHttpDate, which rests on DateTokens,
 * MonthOf and DaysFromCivil. DecodeContent splits the coding list and runs the zlib, Brotli and
 * zstd decoders in reverse order; each decoder checks its output against the caller's limit and
 * replaces the body only when it succeeds. No function keeps state between calls.
 */
#include "platform/inetcache/browser/http_head.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

namespace snaphook::inetcache {
namespace {

// ASCII case-insensitive compare; the unsigned char cast keeps std::tolower defined for bytes
// above 127. Texts of different lengths never match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips spaces and tabs from both ends and CR from the end only, so a CRLF line loses its CR.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Reads the three-digit code after the first space of a line starting "HTTP/": "HTTP/1.1 200 OK"
// gives 200 and "HTTP/2 404" gives 404. Fewer than three characters after the space, or a
// non-digit among them, gives 0.
int StatusOf(std::string_view line) {
  if (line.substr(0, 5) != "HTTP/") return 0;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  const char* begin = line.data() + space + 1;
  const auto [end, error] = std::from_chars(begin, begin + 3, status);
  return error == std::errc{} && end == begin + 3 ? status : 0;
}

template <typename NextLine>
HttpHead ParseLines(NextLine&& next) {
  HttpHead head;
  // The first line is always taken as the status line, even when it is not one; its status then
  // stays 0.
  std::optional<std::string_view> line = next();
  if (!line) return head;
  head.status_line = std::string{Trimmed(*line)};
  head.status = StatusOf(head.status_line);
  while ((line = next())) {
    // An empty line ends the head; a line with no colon, or with the colon first, is skipped
    // rather than ending it. Repeated header names are all kept, in order.
    if (line->empty()) break;
    const size_t colon = line->find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    head.headers.emplace_back(std::string{Trimmed(line->substr(0, colon))},
                              std::string{Trimmed(line->substr(colon + 1))});
  }
  return head;
}

// Splits at `separator`; the text after the last separator is a line too.
auto LineSplitter(std::string_view raw, std::string_view separator) {
  // Each call hands back the next line and shortens the captured rest; an empty rest ends the
  // lines, so a trailing separator yields no empty last line. For "a\nb\n" the calls give "a",
  // "b", then nothing.
  return [raw, separator]() mutable -> std::optional<std::string_view> {
    if (raw.empty()) return std::nullopt;
    const size_t end = raw.find(separator);
    const std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view{} : raw.substr(end + separator.size());
    return line;
  };
}

// The whole text must be a decimal int64: an empty text, a leading '+', trailing characters or
// overflow give nothing.
std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// On overflow the result sticks at the end of the range that b points toward; overflow needs both
// operands to share a sign, so b's sign decides.
int64_t SaturatedSum(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// HTTP delta-seconds: values too large to hold count as 2^31 (RFC 9111 1.2.2).
std::optional<int64_t> DeltaSeconds(std::string_view text) {
  // Only digits pass the check below, so Number can fail here only on overflow:
  // "99999999999999999999" gives 2^31, and so does "3000000000".
  constexpr int64_t kMaxDelta = int64_t{1} << 31;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const std::optional<int64_t> value = Number(text);
  return value && *value < kMaxDelta ? *value : kMaxDelta;
}

// Days from 1970-01-01 to a proleptic Gregorian date, counting years from March so that the leap
// day falls last. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
// 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Matches the first three letters case-insensitively: "NOV" gives 11, an unknown name gives 0.
int MonthOf(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (EqualsIgnoringCase(name.substr(0, 3), kMonths[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The tokens of a date: words, numbers and the time, with " ", "," and "-" between them.
std::vector<std::string_view> DateTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  // At most 12 tokens are gathered, so scanning of a long header stops there. "Sun, 06 Nov 1994
  // 08:49:37 GMT" gives Sun, 06, Nov, 1994, 08:49:37 and GMT.
  while (i < text.size() && tokens.size() < 12) {
    while (i < text.size() && std::string_view{" ,-\t"}.find(text[i]) != std::string_view::npos) ++i;
    const size_t start = i;
    while (i < text.size() && std::string_view{" ,-\t"}.find(text[i]) == std::string_view::npos) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// Walks the comma-separated directives in order and returns the first decisive one: a bare
// no-cache or no-store gives 0, and a max-age with a valid, optionally quoted value gives that
// value. "public, max-age=600" gives 600; a max-age that is not a number is passed over and the
// scan goes on.
std::optional<int64_t> MaxAgeOf(std::string_view cache_control) {
  size_t at = 0;
  while (at < cache_control.size()) {
    size_t end = cache_control.find(',', at);
    if (end == std::string_view::npos) end = cache_control.size();
    const std::string_view directive = Trimmed(cache_control.substr(at, end - at));
    at = end + 1;
    const size_t equals = directive.find('=');
    const std::string_view name = Trimmed(directive.substr(0, equals));
    if (equals == std::string_view::npos) {
      if (EqualsIgnoringCase(name, "no-cache") || EqualsIgnoringCase(name, "no-store")) return 0;
      continue;
    }
    if (EqualsIgnoringCase(name, "max-age")) {
      std::string_view value = Trimmed(directive.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (const auto seconds = DeltaSeconds(value)) return seconds;
    }
  }
  return std::nullopt;
}

// One zlib stream, gzip or zlib-wrapped (`window_bits` 15 + 32) or raw (-15).
DecodeProblem Inflate(std::string& body, size_t limit, int window_bits) {
  // Output grows in 64 KiB pieces, each checked against limit before it is appended, so a small
  // body cannot inflate past what the caller allows.
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) return DecodeProblem::kCorrupt;
  std::string out;
  std::array<char, 1 << 16> chunk{};
  stream.next_in = reinterpret_cast<Bytef*>(body.data());
  stream.avail_in = static_cast<uInt>(std::min<size_t>(body.size(), std::numeric_limits<uInt>::max()));
  // A body longer than a uInt can describe is refused as too large rather than inflated in part.
  if (body.size() > std::numeric_limits<uInt>::max()) return inflateEnd(&stream), DecodeProblem::kTooLarge;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&stream, Z_NO_FLUSH);
    // Any zlib result other than Z_OK or Z_STREAM_END, a data error or Z_BUF_ERROR among them,
    // stops the loop and is reported as corrupt below.
    if (result != Z_OK && result != Z_STREAM_END) break;
    const size_t produced = chunk.size() - stream.avail_out;
    if (out.size() + produced > limit) return inflateEnd(&stream), DecodeProblem::kTooLarge;
    out.append(chunk.data(), produced);
    if (result == Z_OK && produced == 0 && stream.avail_in == 0) break;  // the input ended early
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END) return DecodeProblem::kCorrupt;
  // The body is replaced only on success, so a failed attempt leaves the input as it was for a
  // retry.
  body = std::move(out);
  return DecodeProblem::kNone;
}

DecodeProblem Unbrotli(std::string& body, size_t limit) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return DecodeProblem::kCorrupt;
  std::string out;
  size_t available_in = body.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(body.data());
  std::array<uint8_t, 1 << 16> chunk{};
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The decoder is called again only while it reports that its output chunk ran full; a result
  // asking for more input means the stream was cut short.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    const size_t produced = chunk.size() - available_out;
    if (out.size() + produced > limit) {
      BrotliDecoderDestroyInstance(state);
      return DecodeProblem::kTooLarge;
    }
    out.append(reinterpret_cast<const char*>(chunk.data()), produced);
  }
  BrotliDecoderDestroyInstance(state);
  // Success with input left over means trailing bytes after the stream, which also counts as
  // corrupt.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return DecodeProblem::kCorrupt;
  body = std::move(out);
  return DecodeProblem::kNone;
}

DecodeProblem Unzstd(std::string& body, size_t limit) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (!context) return DecodeProblem::kCorrupt;
  // Frames announcing a window beyond 128 MiB are refused rather than allocated.
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 27);
  std::string out;
  std::array<char, 1 << 16> chunk{};
  ZSTD_inBuffer in{body.data(), body.size(), 0};
  // Starting pending at 1 makes the loop run at least once; it ends once all input is used and the
  // decoder reports a finished frame with 0.
  size_t pending = 1;
  while (in.pos < in.size || pending != 0) {
    ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
    pending = ZSTD_decompressStream(context, &output, &in);
    if (ZSTD_isError(pending)) break;
    if (out.size() + output.pos > limit) {
      ZSTD_freeDCtx(context);
      return DecodeProblem::kTooLarge;
    }
    out.append(chunk.data(), output.pos);
    if (in.pos == in.size && output.pos < output.size && pending != 0) break;  // the input ended early
  }
  ZSTD_freeDCtx(context);
  // A nonzero hint at the end means the last frame was incomplete.
  if (ZSTD_isError(pending) || pending != 0) return DecodeProblem::kCorrupt;
  body = std::move(out);
  return DecodeProblem::kNone;
}

}  // namespace

// Names compare case-insensitively and the first matching header wins: Header("content-type")
// finds a stored "Content-Type".
std::optional<std::string_view> HttpHead::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringCase(key, name)) return std::string_view{value};
  }
  return std::nullopt;
}

// Rebuilds the head from its parsed parts with CRLF line ends and a closing blank line; trimmed
// whitespace and skipped lines are not restored.
std::string HttpHead::Text() const {
  std::string text = status_line + "\r\n";
  for (const auto& [key, value] : headers) text += key + ": " + value + "\r\n";
  return text + "\r\n";
}

// The separator is built with an explicit length because a "\0" literal alone would be read as an
// empty string.
HttpHead ParseNulSeparatedHead(std::string_view raw) {
  return ParseLines(LineSplitter(raw, std::string_view{"\0", 1}));
}

HttpHead ParseCrLfHead(std::string_view raw) {
  // Bare LF line ends are accepted as well: the CR is trimmed off each line.
  return ParseLines(LineSplitter(raw, "\n"));
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  // RFC 1123 "Sun, 06 Nov 1994 08:49:37 GMT", RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT"
  // and asctime "Sun Nov  6 08:49:37 1994": a month name, a time with colons, and
  // two numbers of which the first is the day.
  int64_t day = -1, year = -1, hour = -1, minute = -1, second = -1;
  int month = 0;
  // Tokens are sorted by shape, not position: one with a colon is the time, which must be exactly
  // hh:mm:ss and occur once; a three-letter word naming a month sets the month, so weekday names
  // and GMT are ignored; the first number of at most two digits is the day, and the next number is
  // the year.
  for (const std::string_view token : DateTokens(text)) {
    if (token.find(':') != std::string_view::npos) {
      if (hour >= 0 || token.size() != 8 || token[2] != ':' || token[5] != ':') return std::nullopt;
      const auto h = Number(token.substr(0, 2)), m = Number(token.substr(3, 2)), s = Number(token.substr(6, 2));
      if (!h || !m || !s) return std::nullopt;
      hour = *h, minute = *m, second = *s;
    } else if (std::isalpha(static_cast<unsigned char>(token[0]))) {
      if (!month && token.size() == 3) month = MonthOf(token);
    } else if (const std::optional<int64_t> value = Number(token)) {
      if (day < 0 && token.size() <= 2) day = *value;
      else if (year < 0) year = token.size() == 2 ? (*value < 70 ? 2000 + *value : 1900 + *value) : *value;
    }
  }
  // Second 60 is let through for a leap second; a missing month, day, year or time fails. "Sun, 06
  // Nov 1994 08:49:37 GMT" gives 784111777.
  if (!month || day < 1 || day > 31 || year < 1601 || year > 9999 || hour < 0 || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

// Checks in this order: a max-age less any Age, then Expires, then a tenth of the time between
// Last-Modified and Date; a Cache-Control without max-age falls through to Expires. With
// max-age=600 and Age: 100, a response at time 1000 expires at 1500; with Date ten days after
// Last-Modified it gets one day. Without any of these there is no expiry.
std::optional<int64_t> ExpiryOf(const HttpHead& head, int64_t response_time) {
  if (const auto cache_control = head.Header("Cache-Control")) {
    if (const auto max_age = MaxAgeOf(*cache_control)) {
      int64_t age = 0;
      if (const auto age_header = head.Header("Age")) age = DeltaSeconds(Trimmed(*age_header)).value_or(0);
      // An Age larger than max-age clamps to 0, so the entry expires at its response time.
      return SaturatedSum(response_time, std::max<int64_t>(*max_age - age, 0));
    }
  }
  if (const auto expires = head.Header("Expires")) {
    // An Expires that is not a date means "already expired".
    return ParseHttpDate(*expires).value_or(response_time);
  }
  const auto last_modified = head.Header("Last-Modified");
  if (!last_modified) return std::nullopt;
  const std::optional<int64_t> modified = ParseHttpDate(*last_modified);
  if (!modified) return std::nullopt;
  int64_t date = response_time;
  if (const auto date_header = head.Header("Date")) date = ParseHttpDate(*date_header).value_or(response_time);
  // A Last-Modified later than Date also clamps to 0; a Date that does not parse is replaced by
  // the response time.
  return SaturatedSum(response_time, std::max<int64_t>(date - *modified, 0) / 10);
}

// An empty header yields no codings and leaves the body untouched; empty and identity entries are
// dropped.
DecodeProblem DecodeContent(std::string_view content_encoding, std::string& body, size_t limit) {
  std::vector<std::string_view> codings;
  size_t at = 0;
  while (at <= content_encoding.size()) {
    size_t end = content_encoding.find(',', at);
    if (end == std::string_view::npos) end = content_encoding.size();
    const std::string_view coding = Trimmed(content_encoding.substr(at, end - at));
    if (!coding.empty() && !EqualsIgnoringCase(coding, "identity")) codings.push_back(coding);
    at = end + 1;
  }
  // More than four codings are refused rather than decoded.
  if (codings.size() > 4) return DecodeProblem::kUnknownEncoding;
  // Codings are undone last first, since the sender applied them in the listed order: "gzip, br"
  // runs Unbrotli and then gunzip. The first failure is returned, with the body as the last
  // successful step left it.
  for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding) {
    DecodeProblem problem = DecodeProblem::kUnknownEncoding;
    if (EqualsIgnoringCase(*coding, "gzip") || EqualsIgnoringCase(*coding, "x-gzip")) {
      // Window bits 15 + 32 let zlib detect a gzip or zlib header by itself.
      problem = Inflate(body, limit, 15 + 32);
    } else if (EqualsIgnoringCase(*coding, "deflate")) {
      // Servers send both the zlib-wrapped form the standard asks for and bare deflate data.
      problem = Inflate(body, limit, 15);
      // The retry works on the untouched body, because a failed Inflate does not replace it.
      if (problem == DecodeProblem::kCorrupt) problem = Inflate(body, limit, -15);
    } else if (EqualsIgnoringCase(*coding, "br")) {
      problem = Unbrotli(body, limit);
    } else if (EqualsIgnoringCase(*coding, "zstd")) {
      problem = Unzstd(body, limit);
    }
    if (problem != DecodeProblem::kNone) return problem;
  }
  return DecodeProblem::kNone;
}

}  // namespace snaphook::inetcache
