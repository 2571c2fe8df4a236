#include "import/album_library.h"

#include "platform/fs/files.h"

namespace snaphook {
namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string WorkFolder(std::string_view root) {
  return std::string(root) + std::string(kWorkFolderName);
}

std::string AlbumListPath(std::string_view root) {
  return WorkFolder(root) + std::string(kAlbumListFileName);
}

std::string AlbumFolder(std::string_view root, std::string_view name) {
  return WorkFolder(root) + std::string(name);
}

std::string PhotoListPath(std::string_view album_folder) {
  return std::string(album_folder) + "/" + std::string(kPhotoListFileName);
}

std::string AlbumTail(std::string_view root) {
  // Three tagged items; the letter case of the folder and item names is the
  // album application's and must stay exactly so.
  const std::string r(root);
  return "@" "$T" + r + "pagebk/" "PageBK09" "$E" "#T" + r + "PageFM/" "pagefm01" "#E" "%T" "1" "clBackground" "%E";
}

std::string AlbumNameOfLine(std::string_view line) {
  std::string_view path = Trimmed(line);
  path = path.substr(0, path.find('@'));
  return fs::ExtractFileName(path);
}

std::vector<std::string> AlbumNamesOfText(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string& line : toolkit::SplitLines(text)) names.push_back(AlbumNameOfLine(line));
  return names;
}

bool IsSafeAlbumName(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

toolkit::TStringList LoadListFile(const std::string& path) {
  toolkit::TStringList lines;
  lines.SetText(fs::ReadTextFile(path));
  return lines;
}

void SaveListFile(const std::string& path, const toolkit::TStringList& lines) {
  fs::WriteTextFileAtomic(path, lines.Text());
}

void AppendLineToListFile(const std::string& path, const std::string& line) {
  toolkit::TStringList lines;
  if (fs::FileExists(path)) lines = LoadListFile(path);
  lines.Add(line);
  SaveListFile(path, lines);
}

}  // namespace snaphook
