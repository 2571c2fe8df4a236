#include "platform/inetcache/browser/body_file_name.h"

#include <algorithm>
#include <cctype>

#include "platform/inetcache/cache_file_names.h"

namespace snaphook::inetcache {
namespace {

struct TypeExtension {
  std::string_view type;
  std::string_view extension;
};
constexpr TypeExtension kTypeExtensions[] = {
    {"image/jpeg", "jpg"}, {"image/pjpeg", "jpg"}, {"image/png", "png"}, {"image/apng", "png"},
    {"image/gif", "gif"},  {"image/webp", "webp"}, {"image/avif", "avif"}, {"image/svg+xml", "svg"},
    {"image/bmp", "bmp"},  {"image/x-ms-bmp", "bmp"}, {"image/x-icon", "ico"}, {"image/vnd.microsoft.icon", "ico"},
    {"image/tiff", "tif"}, {"image/jp2", "jp2"},   {"image/x-portable-anymap", "pnm"}, {"image/x-tga", "tga"},
    {"image/x-pcx", "pcx"}, {"text/html", "html"}, {"text/plain", "txt"}, {"application/json", "json"},
};

// The catalogue files of an album library; a picture must never take their name.
constexpr std::string_view kCatalogueExtension = ".alb";

std::string Lower(std::string_view text) {
  std::string lower{text};
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

std::string ExtensionOfContentType(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  const std::string lower = Lower(type);
  for (const TypeExtension& entry : kTypeExtensions) {
    if (entry.type == lower) return std::string{entry.extension};
  }
  return {};
}

std::string BodyFileName(std::string_view url, std::string_view content_type) {
  // Separators, control characters and the length are already handled for the URL cache's own names.
  std::string name = CacheFileNameFromUrl(url);
  // A hidden file would not show up for the user; a leading dash reads as an option.
  for (char& c : name) {
    if (c != '.' && c != '-') break;
    c = '_';
  }
  if (Lower(name).ends_with(kCatalogueExtension)) name[name.size() - kCatalogueExtension.size()] = '_';
  if (FileExtensionOf(name).empty()) {
    const std::string extension = ExtensionOfContentType(content_type);
    if (!extension.empty()) name += "." + extension;
  }
  return name;
}

}  // namespace snaphook::inetcache
