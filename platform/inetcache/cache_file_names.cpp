#include "platform/inetcache/cache_file_names.h"

#include <algorithm>

namespace snaphook::inetcache {
namespace {

// Long enough for any real picture name, short enough that "[nnnn]" and the
// sub-folder still fit comfortably under the usual 255-byte name limit.
constexpr size_t kMaxNameBytes = 120;
constexpr std::string_view kFallbackName = "index";

// The dot that starts the extension; a leading dot (".profile") starts none.
size_t ExtensionDot(const std::string& name) {
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0) ? std::string::npos : dot;
}

std::string_view PathOfUrl(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  const std::string_view rest = url.substr(scheme_end + 3);
  const size_t path_start = rest.find('/');
  return path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
}

bool IsUnsafeByte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f || byte == '/' || byte == '\\' || byte == ':';
}

// The longest prefix of at most `limit` bytes that does not split a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// Keeps a short extension when a long name has to be cut.
std::string Shortened(const std::string& name) {
  if (name.size() <= kMaxNameBytes) return name;
  const size_t dot = ExtensionDot(name);
  std::string_view extension = dot == std::string::npos ? "" : std::string_view{name}.substr(dot);
  if (extension.size() > kMaxNameBytes / 4) extension = {};
  return std::string{Utf8Prefix(name, kMaxNameBytes - extension.size())} + std::string{extension};
}

}  // namespace

std::string CacheFileNameFromUrl(std::string_view url) {
  const std::string_view path = PathOfUrl(url);
  const size_t slash = path.rfind('/');
  std::string name{slash == std::string_view::npos ? path : path.substr(slash + 1)};
  std::replace_if(
      name.begin(), name.end(), [](char c) { return IsUnsafeByte(static_cast<unsigned char>(c)); }, '_');
  if (name.empty() || name == "." || name == "..") return std::string{kFallbackName};
  const std::string shortened = Shortened(name);
  return shortened.empty() ? std::string{kFallbackName} : shortened;
}

std::string NumberedFileName(const std::string& name, unsigned number) {
  if (number == 0) return name;
  std::string counter = "[";
  counter += std::to_string(number);
  counter += ']';
  const size_t dot = ExtensionDot(name);
  if (dot == std::string::npos) return name + counter;
  return name.substr(0, dot) + counter + name.substr(dot);
}

std::string FileExtensionOf(const std::string& name) {
  const size_t dot = ExtensionDot(name);
  return dot == std::string::npos ? std::string{} : name.substr(dot + 1);
}

}  // namespace snaphook::inetcache
