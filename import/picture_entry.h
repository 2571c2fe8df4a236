#pragma once
// A picture entry is one line of the dialog's picture list: the cache file's
// name, 36 spaces, "|", then the cache file's full path. The spaces push the
// path out of the narrow list, so the user sees the name only; the text is
// the whole record, and the path is read back from it.

#include <string>
#include <string_view>

namespace snaphook {

inline constexpr int kPictureEntrySpaces = 36;

std::string MakePictureEntry(std::string_view local_path);

// The local path of an entry: the text after the "|" that follows the name
// and its run of spaces (after the first "|" for a text not made by
// MakePictureEntry).
std::string PathOfEntry(std::string_view entry);

// Only ".jpg" pictures start ticked, whatever the letter case; ".jpeg",
// ".gif" and the rest start unticked.
bool IsTickedByDefault(std::string_view local_path);

}  // namespace snaphook
