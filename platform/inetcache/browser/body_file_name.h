#pragma once
// The name under which a browser cache entry's body is written for callers:
// the URL's last path segment, made safe (no separators or control
// characters, no leading dot, no album catalogue name, bounded length), with
// an extension from the Content-Type when the URL gives none.

#include <string>
#include <string_view>

namespace snaphook::inetcache {

std::string BodyFileName(std::string_view url, std::string_view content_type);

// "jpg" for "image/jpeg; charset=..." and so on; "" when unknown.
std::string ExtensionOfContentType(std::string_view content_type);

}  // namespace snaphook::inetcache
