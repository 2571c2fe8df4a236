#include "import/picture_entry.h"

#include "platform/fs/files.h"

namespace snaphook {
namespace {

const std::string& Separator() {
  static const std::string separator = std::string(kPictureEntrySpaces, ' ') + "|";
  return separator;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string MakePictureEntry(std::string_view local_path) {
  return fs::ExtractFileName(local_path) + Separator() + std::string(local_path);
}

std::string PathOfEntry(std::string_view entry) {
  // Linux file names may hold "|" (even after a run of spaces), so the
  // separator is the one whose path really ends in the name before it; for
  // names without "|" this is the first "|".
  for (size_t at = entry.find(Separator()); at != std::string_view::npos;
       at = entry.find(Separator(), at + 1)) {
    const std::string_view path = entry.substr(at + Separator().size());
    if (fs::ExtractFileName(path) == entry.substr(0, at)) return std::string(path);
  }
  const size_t bar = entry.find('|');
  return bar == std::string_view::npos ? std::string() : std::string(entry.substr(bar + 1));
}

bool IsTickedByDefault(std::string_view local_path) {
  std::string extension = fs::ExtractFileExt(local_path);
  for (char& c : extension) c = AsciiLower(c);
  return extension == ".jpg";
}

}  // namespace snaphook
