/*
 * Converts registry-export text to a RegDocument and back. ParseRegistryText refuses UTF-16 and
 * drops a byte-order mark. Blank input becomes an empty document; other text is split into
 * numbered lines for Parser. Parser checks the header, then walks section headers and value lines,
 * creating keys and setting values on the current key. It reports each problem by throwing
 * LineError, which ParseRegistryText turns into a RegParseError. FormatRegistryText writes each
 * hive's tree depth-first, escaping strings and writing non-string data exactly as the parser
 * stored it.
 */
#include "platform/registry/reg_text.h"

#include <cstdint>
#include <vector>

namespace snaphook::registry {
namespace {

// One input line with its 1-based number for error messages. The text views into the caller's
// string, which must outlive the parse.
struct Line {
  int number;
  std::string_view text;
};

// Raised inside the parser only; ParseRegistryText turns it into a result.
struct LineError {
  int line;
  std::string problem;
};

constexpr std::string_view kBlanks = " \t";

// Strips spaces and tabs from both ends; all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && NamesEqual(text.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool AllHex(std::string_view digits) {
  for (char c : digits) {
    if (HexDigit(c) < 0) return false;
  }
  return true;
}

// Maps each digit to lower case and pads with leading zeros up to width; longer input is kept
// whole. For example, ("1F", 8) gives "0000001f". Digits must already have passed AllHex, since
// HexDigit's -1 is not a valid table index.
std::string LowerHex(std::string_view digits, std::size_t width) {
  std::string out(digits.size() < width ? width - digits.size() : 0, '0');
  for (char c : digits) out += "0123456789abcdef"[HexDigit(c)];
  return out;
}

// Line ends are CR LF, LF or a lone CR, as in every text file the platform reads.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back({number++, text.substr(start, i - start)});
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last line end becomes a final line; a trailing line end adds no empty line.
  if (start < text.size()) lines.push_back({number, text.substr(start)});
  return lines;
}

// Walks the lines once through the index next_. ReadHex also advances next_ past continuation
// lines, so Run does not see them again.
class Parser {
public:
  explicit Parser(std::vector<Line> lines) : lines_(std::move(lines)) {}

  RegDocument Run() {
    CheckHeader();
    // Index 0 is the header, already checked by CheckHeader, so the walk starts at index 1.
    for (next_ = 1; next_ < lines_.size();) {
      const Line line = lines_[next_++];
      const std::string_view text = Trim(line.text);
      // Blank lines and lines starting with ';' are skipped.
      if (text.empty() || text.front() == ';') continue;
      if (text.front() == '[') {
        OpenSection(line.number, text);
      } else {
        ReadValueLine(line.number, text);
      }
    }
    return std::move(document_);
  }

private:
  void CheckHeader() {
    for (const Line& line : lines_) {
      // NUL bytes are refused anywhere in the file before any line is interpreted.
      if (line.text.find('\0') != std::string_view::npos) throw LineError{line.number, "NUL byte in the text"};
    }
    // The first line must equal the header exactly once surrounding blanks are trimmed.
    if (lines_.empty() || Trim(lines_[0].text) != kRegistryHeader) {
      throw LineError{1, "expected \"" + std::string(kRegistryHeader) + "\" as the first line"};
    }
  }

  void OpenSection(int number, std::string_view text) {
    if (text.back() != ']') throw LineError{number, "a section header must end with ']'"};
    const std::string_view inner = text.substr(1, text.size() - 2);
    // A leading '-' marks a key deletion, which the document cannot hold.
    if (!inner.empty() && inner.front() == '-') {
      throw LineError{number, "key deletions [-...] are not supported in a registry file"};
    }
    const std::size_t slash = inner.find('\\');
    // The text up to the first backslash names the hive. With no backslash the whole section names
    // a hive alone and `below` stays empty.
    const std::string_view hive_name = inner.substr(0, slash);
    const std::optional<Hive> hive = HiveFromName(hive_name);
    if (!hive) throw LineError{number, "unknown root key '" + std::string(hive_name) + "'"};
    std::string_view below = slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);
    if (slash != std::string_view::npos &&
        (below.empty() || below.front() == '\\' || below.back() == '\\' || below.find("\\\\") != std::string_view::npos)) {
      throw LineError{number, "empty key name in '" + std::string(inner) + "'"};
    }
    const std::optional<KeyPath> path = SplitKeyPath(below);
    if (!path) throw LineError{number, "key path deeper than " + std::to_string(kMaxKeyDepth) + " levels"};
    bool created = false;
    // CreateKey merges a repeated section into the existing key; the created flag is not needed
    // here.
    current_ = &document_.CreateKey(*hive, *path, created);
  }

  void ReadValueLine(int number, std::string_view text) {
    if (!current_) throw LineError{number, "value line before the first [key] section"};
    RegValue value;
    std::size_t pos = 0;
    // '@' is the default value, whose name stays empty.
    if (text.front() == '@') {
      pos = 1;
    } else if (text.front() == '"') {
      value.name = ReadQuoted(number, text, pos);
    } else {
      throw LineError{number, "expected \"name\"=value, @=value or a [key] section"};
    }
    // Blanks between the name and '=' and after '=' are ignored.
    const std::string_view rest = Trim(text.substr(pos));
    if (rest.empty() || rest.front() != '=') throw LineError{number, "expected '=' after the value name"};
    ReadData(number, Trim(rest.substr(1)), value);
    current_->SetValue(std::move(value));
  }

  void ReadData(int number, std::string_view data, RegValue& value) {
    if (!data.empty() && data.front() == '"') {
      std::size_t pos = 0;
      value.type = ValueType::String;
      value.data = ReadQuoted(number, data, pos);
      if (pos != data.size()) throw LineError{number, "unexpected text after the closing quote"};
    } else if (StartsWithNoCase(data, "dword:")) {
      value.type = ValueType::Dword;
      // Skips the six characters of "dword:" and normalises the digits, so dword:1F is stored as
      // "dword:0000001f".
      value.data = ReadDword(number, data.substr(6));
    } else if (StartsWithNoCase(data, "hex")) {
      value.type = ValueType::Binary;
      // The whole text, hex prefix included, is passed on because ReadHex may extend it with
      // continuation lines.
      value.data = ReadHex(number, data);
    } else if (data == "-") {
      throw LineError{number, "value deletions (=-) are not supported in a registry file"};
    } else {
      throw LineError{number, "expected a quoted string, dword: or hex: after '='"};
    }
  }

  // Reads the quoted string starting at text[pos]; leaves pos after the closing quote.
  static std::string ReadQuoted(int number, std::string_view text, std::size_t& pos) {
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
      const char c = text[pos];
      if (c == '"') {
        ++pos;
        return out;
      }
      if (c == '\\') {
        if (pos + 1 >= text.size()) break;
        const char escaped = text[++pos];
        if (escaped != '\\' && escaped != '"') {
          throw LineError{number, std::string("unknown escape \\") + escaped + " in a quoted string (write \\\\ for a backslash)"};
        }
        out += escaped;
      } else {
        out += c;
      }
    }
    throw LineError{number, "missing closing quote"};
  }

  static std::string ReadDword(int number, std::string_view digits) {
    if (digits.empty() || digits.size() > 8 || !AllHex(digits)) {
      throw LineError{number, "a dword value needs 1 to 8 hexadecimal digits"};
    }
    return "dword:" + LowerHex(digits, 8);
  }

  std::string ReadHex(int number, std::string_view first) {
    std::string joined(first);
    // A trailing backslash joins the next line, trimmed, and consumes it. Errors still report the
    // number of the value's first line.
    while (!joined.empty() && joined.back() == '\\') {
      joined.pop_back();
      if (next_ >= lines_.size()) throw LineError{number, "hex value continues past the end of the file"};
      joined += Trim(lines_[next_++].text);
    }
    std::string_view data = joined;
    std::string out = "hex";
    data.remove_prefix(3);
    if (!data.empty() && data.front() == '(') {
      const std::size_t close = data.find(')');
      // kind is the text between '(' and ')'; it is empty when there is no ')'.
      const std::string_view kind = data.substr(1, close == std::string_view::npos ? 0 : close - 1);
      if (close == std::string_view::npos || kind.empty() || kind.size() > 8 || !AllHex(kind)) {
        throw LineError{number, "hex(N) needs a hexadecimal value type N"};
      }
      // Drops leading zeros but keeps one digit: "0007" gives "7". For "0000", find_first_not_of
      // returns npos, and the minimum picks the last digit, giving "0".
      const std::size_t significant = std::min(kind.find_first_not_of('0'), kind.size() - 1);
      out += '(';
      out += LowerHex(kind.substr(significant), 0);
      out += ')';
      data.remove_prefix(close + 1);
    }
    // Both hex: and hex(N): need a colon at this point.
    if (data.empty() || data.front() != ':') throw LineError{number, "expected ':' after hex"};
    out += ':';
    data.remove_prefix(1);
    AppendHexBytes(number, data, out);
    return out;
  }

  // Each comma-separated byte is trimmed and padded to two lower-case digits, so "1, A0" becomes
  // "01,a0". An empty list after the colon adds nothing and is accepted.
  static void AppendHexBytes(int number, std::string_view data, std::string& out) {
    bool first = true;
    while (!data.empty()) {
      const std::size_t comma = data.find(',');
      const std::string_view byte = Trim(data.substr(0, comma));
      if (byte.empty() || byte.size() > 2 || !AllHex(byte)) {
        throw LineError{number, "hex bytes must be 1 or 2 hexadecimal digits separated by commas"};
      }
      if (!first) out += ',';
      out += LowerHex(byte, 2);
      first = false;
      if (comma == std::string_view::npos) break;
      data.remove_prefix(comma + 1);
      // A trailing comma is refused rather than read as an empty byte.
      if (data.empty()) throw LineError{number, "hex bytes end with a comma"};
    }
  }

  std::vector<Line> lines_;
  std::size_t next_ = 0;
  RegDocument document_;
  RegKey* current_ = nullptr;  // valid until the next section header creates keys
};

// Counts CR and LF as white space as well, unlike Trim, so input holding only blank lines is an
// empty registry.
bool OnlyWhiteSpace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Escapes exactly the two characters that ReadQuoted unescapes, so formatted strings read back
// unchanged.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// Writes the values in stored order. An empty name becomes '@', and non-string data is written as
// stored, for example "dword:0000001f".
void AppendValues(std::string& out, const RegKey& key) {
  for (const RegValue& value : key.values) {
    if (value.name.empty()) {
      out += '@';
    } else {
      AppendQuoted(out, value.name);
    }
    out += '=';
    if (value.type == ValueType::String) {
      AppendQuoted(out, value.data);
    } else {
      out += value.data;
    }
    out += '\n';
  }
}

// Writes this key's section, then its subkeys depth-first; each subkey's path extends the parent's
// with a backslash and the subkey's name.
void AppendKey(std::string& out, const std::string& path, const RegKey& key) {
  out += '[' + path + "]\n";
  AppendValues(out, key);
  out += '\n';
  for (const RegKey& subkey : key.subkeys) AppendKey(out, path + '\\' + subkey.name, subkey);
}

}  // namespace

RegParseResult ParseRegistryText(std::string_view text) {
  RegParseResult result;
  // Two leading bytes that mark UTF-16 text, in either byte order as the message says, are refused
  // before any parsing.
  if (text.size() >= 2 && ((text[0] == '\xff' && text[1] == '\xfe') || (text[0] == '\xfe' && text[1] == '\xff'))) {
    result.error = RegParseError{1, "the file is UTF-16 text; save it as UTF-8"};
    return result;
  }
  if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
  // Empty or all-blank text returns the default document with no error and needs no header.
  if (OnlyWhiteSpace(text)) return result;
  try {
    result.document = Parser(SplitLines(text)).Run();
  } catch (const LineError& error) {
    // On a refusal the result's document is never assigned, so it stays default-constructed; the
    // error carries the line and problem.
    result.error = RegParseError{error.line, error.problem};
  }
  return result;
}

std::string FormatRegistryText(const RegDocument& document) {
  // Output starts with the header and one blank line, and every line ends with LF only.
  std::string out(kRegistryHeader);
  out += "\n\n";
  for (const RegKey& hive : document.hives) {
    // A hive's own section is written only when the hive holds values; its subkeys are written
    // either way.
    if (!hive.values.empty()) {
      out += '[' + hive.name + "]\n";
      AppendValues(out, hive);
      out += '\n';
    }
    for (const RegKey& subkey : hive.subkeys) AppendKey(out, hive.name + '\\' + subkey.name, subkey);
  }
  return out;
}

}  // namespace snaphook::registry
