#include "import/import_workflow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <utility>

#include "import/album_library.h"
#include "import/picture_entry.h"
#include "platform/fs/faults.h"
#include "platform/fs/files.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {

ImportWorkflow::ImportWorkflow(ImportDialogHost& host, UrlResolver& resolver,
                               LibraryRootSource root_source)
    : host_(host), resolver_(resolver), root_source_(std::move(root_source)) {}

void ImportWorkflow::ReadLibraryRoot() {
  if (!root_source_) return;
  if (std::optional<std::string> root = root_source_()) library_root_ = std::move(*root);
}

void ImportWorkflow::LoadAlbumList() {
  const std::string file = AlbumListPath(library_root_);
  if (!fs::FileExists(file)) return;
  const toolkit::TStringList lines = LoadListFile(file);
  if (lines.Empty()) return;
  albums_.Clear();
  for (const std::string& line : lines) {
    const int index = albums_.Add(AlbumNameOfLine(line));
    if (index == 0) ChooseAlbum(0);
  }
}

void ImportWorkflow::BuildPictureList() {
  // A URL counts only when a "|" follows it; what is left after the last "|"
  // stays in UrlList, so a later run finds nothing to add.
  size_t start = 0;
  try {
    for (size_t bar = url_list_.find('|'); bar != std::string::npos; bar = url_list_.find('|', start)) {
      const std::string url = url_list_.substr(start, bar - start);
      start = bar + 1;
      if (!url.empty()) AppendPictureEntry(url);
    }
  } catch (...) {
    url_list_.erase(0, start);
    throw;
  }
  url_list_.erase(0, start);
}

void ImportWorkflow::AppendPictureEntry(const std::string& url) {
  // An unresolved URL gets no entry, so every entry has a local path and the
  // index of the next entry stays the number of entries.
  const UrlResolution resolution = resolver_.Resolve(url);
  if (resolution.status == UrlResolution::Status::kCacheUnusable) {
    // The cache's fault, not the URL's: said once, not once per URL.
    if (!cache_unusable_reported_) host_.CacheUnusable(resolution.problem);
    cache_unusable_reported_ = true;
    return;
  }
  if (resolution.status != UrlResolution::Status::kFound) {
    host_.UrlNotResolved(url);
    return;
  }
  const std::string& local = resolution.local_path;
  const int index = pictures_.Add(MakePictureEntry(local));
  if (IsTickedByDefault(local)) pictures_.SetChecked(index, true);
}

void ImportWorkflow::CreateAlbum(const std::string& name) {
  if (!IsSafeAlbumName(name)) {
    host_.ShowMessage(kInvalidAlbumNameMessage);
    return;
  }
  // One lock over the whole read-check-append-replace, so that concurrent
  // imports (other processes included) never lose or split a line.
  LibraryLock lock(library_root_);
  const std::string work_folder = WorkFolder(library_root_);
  fs::RemoveStaleTemporaryFiles(work_folder.empty() ? "" : work_folder.substr(0, work_folder.size() - 1),
                                kStaleTemporarySeconds);
  const std::string folder = AlbumFolder(library_root_, name);
  const std::string album_list = AlbumListPath(library_root_);
  toolkit::TStringList lines = LoadListFileForRewrite(album_list);
  bool listed = false;
  for (const std::string& line : lines) listed = listed || AlbumNameOfLine(line) == name;
  // An empty folder that no line names is what an interrupted create leaves
  // behind: it is taken over instead of refused, so the name stays usable.
  const bool adopt = fs::DirectoryExists(folder) && !listed && fs::IsEmptyDirectory(folder);
  if ((fs::DirectoryExists(folder) && !adopt) || listed) {
    host_.ShowMessage(kAlbumExistsMessage);
    return;
  }
  ChooseAlbum(albums_.Add(name));
  // Not checked, as on the platform: without a work folder the catalogue
  // write below fails and reports the problem.
  const bool created = !adopt && fs::CreateDir(folder);
  fs::PausePoint("album-folder-created");
  // The line goes in with its tail in one replace: no reader and no crash
  // ever sees the line without it.
  lines.Add(folder + AlbumTail(library_root_));
  try {
    SaveListFile(album_list, lines);
  } catch (...) {
    // A folder without a line could be neither chosen nor created again.
    if (created) (void)fs::RemoveEmptyDirectory(folder);
    throw;
  }
}

namespace {

// Names the import never gives a copied picture: the catalogues (whatever
// the letter case, as the album application reads them on Windows) and
// anything starting with "." (our lock and temporary files), so that no
// picture is ever read as a catalogue or removed as a stale temporary file.
bool ReservedPictureName(const std::string& name) {
  if (name.empty() || name.front() == '.') return true;
  auto same = [&](std::string_view reserved) {
    return name.size() == reserved.size() &&
           std::equal(name.begin(), name.end(), reserved.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  return same(kAlbumListFileName) || same(kPhotoListFileName);
}

// The longest file name the file systems we write to take, in bytes.
constexpr size_t kMaxFileNameBytes = 255;
constexpr std::string_view kCopyPrefix = "Copy of ";

// Shortens `name` to `limit` bytes by cutting its stem (never the
// extension), at a UTF-8 character boundary.
std::string FitName(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  const std::string ext = fs::ExtractFileExt(name);
  const size_t ext_size = ext.size() < limit ? ext.size() : 0;
  size_t stem = std::min(name.size() - ext.size(), limit - ext_size);
  while (stem > 0 && (static_cast<unsigned char>(name[stem]) & 0xC0) == 0x80) --stem;
  return name.substr(0, stem) + (ext_size ? ext : "");
}

}  // namespace

std::string ImportWorkflow::MakeUniqueName(const std::string& source_path,
                                           const std::string& folder) const {
  // "Copy of " in front while the name is taken or reserved; once one more
  // prefix would pass the file-name limit, the counted form "Copy (n) of
  // name" (n = the number of prefixes it stands for) takes over.
  const std::string base = fs::ExtractFileName(source_path);
  std::string name = base;
  size_t copies = 0;
  std::string prefixed = base;
  while (ReservedPictureName(name) || fs::FileExists(folder + "/" + name) ||
         name.size() > kMaxFileNameBytes) {
    ++copies;
    if (copies > 1000000) throw toolkit::EFCreateError(folder + "/" + base);
    if (prefixed.size() + kCopyPrefix.size() <= kMaxFileNameBytes) {
      prefixed = std::string(kCopyPrefix) + prefixed;
      name = prefixed;
    } else {
      const std::string counted = "Copy (" + std::to_string(copies) + ") of ";
      name = counted + FitName(base, kMaxFileNameBytes - counted.size());
      prefixed.assign(kMaxFileNameBytes + 1, 'x');  // stays in the counted form
    }
  }
  return name;
}

void ImportWorkflow::CopyPictureToAlbum(const std::string& source_path, const std::string& folder) {
  // The bytes go to a temporary file of ours in the album folder first and
  // reach their real name only whole and on disk, so a kill or a full disk
  // never leaves half a picture under a picture's name.
  const std::string temporary = fs::CopyToTemporaryFile(source_path, folder);
  if (temporary.empty()) throw toolkit::EFCreateError(folder + "/" + fs::ExtractFileName(source_path));
  struct RemoveUnlessMoved {
    const std::string& path;
    bool moved = false;
    ~RemoveUnlessMoved() {
      if (!moved) (void)std::remove(path.c_str());
    }
  } cleanup{temporary};
  fs::PausePoint("picture-copied");

  LibraryLock lock(library_root_);
  fs::RemoveStaleTemporaryFiles(folder, kStaleTemporarySeconds);
  const std::string photo_list = PhotoListPath(folder);
  toolkit::TStringList lines = LoadListFileForRewrite(photo_list);
  // A catalogue that may not be replaced gets no picture either.
  if (!fs::ModeAllowsWriting(photo_list)) throw toolkit::EFCreateError(photo_list);
  const std::string target = folder + "/" + MakeUniqueName(source_path, folder);
  if (!fs::RenameNoReplace(temporary, target)) throw toolkit::EFCreateError(target);
  cleanup.moved = true;
  // A picture is recorded only when it really arrived, and a copy that
  // cannot be recorded is taken back: the photo list and the folder agree.
  lines.Add(target);
  try {
    SaveListFile(photo_list, lines);
  } catch (...) {
    (void)std::remove(target.c_str());
    throw;
  }
  host_.PictureCopied(target);
}

void ImportWorkflow::PreviewSelected() {
  const int index = pictures_.ItemIndex();
  if (pictures_.Count() == 0 || index < 0) return;
  const std::string path = PathOfEntry(pictures_.Items(index));
  if (fs::FileExists(path)) host_.PreviewFile(path);
}

void ImportWorkflow::Send() {
  if (!IsSafeAlbumName(album_name_)) {
    host_.ShowMessage(kInvalidAlbumNameMessage);
    return;
  }
  const std::string folder = AlbumFolder(library_root_, album_name_);
  try {
    for (int i = 0; i < pictures_.Count(); ++i) {
      if (pictures_.Checked(i)) CopyPictureToAlbum(PathOfEntry(pictures_.Items(i)), folder);
    }
  } catch (const std::exception& error) {
    host_.ErrorDetail(error.what());
    host_.ShowMessage(kSendFailedMessage);
  } catch (...) {
    host_.ShowMessage(kSendFailedMessage);
  }
}

void ImportWorkflow::ChooseAlbum(int index) {
  albums_.Select(index);
  album_name_ = albums_.Node(index).Text;
}

void ImportWorkflow::FormShow() { ReadLibraryRoot(); }

void ImportWorkflow::FormActivate() {
  host_.InstallCodecHooks();
  LoadAlbumList();
  BuildPictureList();
  if (pictures_.Count() > 0) {
    pictures_.SetItemIndex(0);
    PreviewSelected();
  }
}

void ImportWorkflow::CheckListBox1Click() { PreviewSelected(); }

void ImportWorkflow::TreeView1MouseDown(TMouseButton button, int node_index) {
  if (button != TMouseButton::mbLeft || node_index < 0 || node_index >= albums_.Count()) return;
  ChooseAlbum(node_index);
}

void ImportWorkflow::Button4Click() {
  CreateAlbum(host_.InputBox(kNewAlbumCaption, kNewAlbumPrompt, kNewAlbumDefault));
}

void ImportWorkflow::Button1Click() {
  Send();
  host_.CloseDialog();
}

void ImportWorkflow::Button2Click() { host_.CloseDialog(); }

void ImportWorkflow::Button3Click() { pictures_.SetAllChecked(true); }

void ImportWorkflow::Button5Click() { pictures_.SetAllChecked(false); }

void ImportWorkflow::FormClose(TCloseAction& action) { action = TCloseAction::caFree; }

}  // namespace snaphook
