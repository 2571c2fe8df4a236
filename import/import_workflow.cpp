#include "import/import_workflow.h"

#include <cstdio>
#include <utility>

#include "import/album_library.h"
#include "import/picture_entry.h"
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
  const std::optional<std::string> local = resolver_.LocalFileOf(url);
  if (!local) {
    host_.UrlNotResolved(url);
    return;
  }
  const int index = pictures_.Add(MakePictureEntry(*local));
  if (IsTickedByDefault(*local)) pictures_.SetChecked(index, true);
}

void ImportWorkflow::CreateAlbum(const std::string& name) {
  if (!IsSafeAlbumName(name)) {
    host_.ShowMessage(kInvalidAlbumNameMessage);
    return;
  }
  const std::string folder = AlbumFolder(library_root_, name);
  if (fs::DirectoryExists(folder)) {
    host_.ShowMessage(kAlbumExistsMessage);
    return;
  }
  ChooseAlbum(albums_.Add(name));
  // Not checked, as on the platform: without a work folder the catalogue
  // write below fails and reports the problem.
  (void)fs::CreateDir(folder);

  const std::string album_list = AlbumListPath(library_root_);
  AppendLineToListFile(album_list, folder);
  // The tail goes on the line just appended, the file's last one. Counting
  // tree nodes instead would tail another album's line (or fail) whenever the
  // tree and the file disagree, e.g. after an earlier create failed half-way.
  toolkit::TStringList lines = LoadListFile(album_list);
  const int last = lines.Count() - 1;
  lines.SetStrings(last, lines[last] + AlbumTail(library_root_));
  SaveListFile(album_list, lines);
}

std::string ImportWorkflow::MakeUniqueName(const std::string& source_path,
                                           const std::string& folder) const {
  // Terminates: once the name is too long for the file system no file of
  // that name can exist.
  std::string name = fs::ExtractFileName(source_path);
  while (fs::FileExists(folder + "/" + name)) name = "Copy of " + name;
  return name;
}

void ImportWorkflow::CopyPictureToAlbum(const std::string& source_path, const std::string& folder) {
  const std::string target = folder + "/" + MakeUniqueName(source_path, folder);
  // A picture is recorded only when it really arrived, and a copy that
  // cannot be recorded is taken back: the photo list and the folder agree.
  if (!fs::CopyFile(source_path, target, true)) throw toolkit::EFCreateError(target);
  try {
    AppendLineToListFile(PhotoListPath(folder), target);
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
