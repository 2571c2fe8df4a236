#pragma once
// The registry-export text format, read and written as pure functions over text.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CLASSES_ROOT\Snaphook.IEMenu1\Clsid]
//   @="{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}"
//   "path_id"="C:\\Photos\\"
//
// Reading accepts:
//   - UTF-8 text, with or without a byte-order mark; lines end at CR LF, LF or a
//     lone CR. A file that is empty or holds only white space is an empty registry.
//   - the header line above, then blank lines, ";" comment lines, "[HIVE\Key]"
//     section headers and value lines; white space around lines and around "="
//     is ignored.
//   - values: "text" with the escapes \\ and \" (nothing else is escaped),
//     dword:1f (1 to 8 hex digits), hex:01,02 and hex(N):.. with "\" line
//     continuations. Non-string values are kept as they are (normalised to
//     lower case, dwords to 8 digits, hex on one line), so rewriting a file
//     never loses them; only the string API reads them.
//   - repeated sections merge; a repeated value name keeps the last value.
// Reading refuses, with the line number, everything it cannot represent, so a
// file is never half-read: UTF-16 text (convert exports to UTF-8 first), NUL
// bytes, key deletions "[-HIVE\Key]", value deletions "name"=-, unknown root
// keys, empty key names, keys deeper than kMaxKeyDepth, and any malformed line.
//
// Writing produces UTF-8 with LF line ends (a Linux configuration file; the
// reader takes CR LF too): the header, a blank line, then every key below the
// hives in tree order, each section followed by a blank line. A hive's own
// section appears only when the hive holds values.

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/reg_document.h"

namespace snaphook::registry {

inline constexpr std::string_view kRegistryHeader = "Windows Registry Editor Version 5.00";

struct RegParseError {
  int line = 0;
  std::string problem;
};

struct RegParseResult {
  RegDocument document;
  std::optional<RegParseError> error;  // set when the text was refused; document is then incomplete
};

[[nodiscard]] RegParseResult ParseRegistryText(std::string_view text);
[[nodiscard]] std::string FormatRegistryText(const RegDocument& document);

}  // namespace snaphook::registry
