#pragma once
// How a cached file is named: after the last path segment of its URL, made
// unique with a counter before the extension (photo.jpg, photo[1].jpg, ...).

#include <string>
#include <string_view>

namespace snaphook::inetcache {

// The file name a URL's content is cached under before numbering: the last
// path segment with query and fragment stripped, made safe for a file system
// whose names are later split at "/", "\" and ":". Never empty.
std::string CacheFileNameFromUrl(std::string_view url);

// number 0 gives `name` itself; n > 0 inserts "[n]" before the extension.
std::string NumberedFileName(const std::string& name, unsigned number);

// The extension without its dot ("jpg"), empty when the name has none.
std::string FileExtensionOf(const std::string& name);

}  // namespace snaphook::inetcache
