#pragma once
// The logic of the import dialog TForm2, without widgets: it fills the album
// and picture models, reacts to the dialog's events, and reads and writes the
// album library. The dialog binds its tree view and check list box to the
// models and forwards its events to the handlers of the same names.
//
// Errors: reading or writing the album list file inside CreateAlbum (and
// LoadAlbumList) raises toolkit::EFOpenError / EFCreateError to the caller,
// which is the dialog framework's default error report. Send catches every
// error, stops and shows "Fail to move file".

#include <string>

#include "import/import_host.h"
#include "import/import_models.h"

namespace snaphook {

class ImportWorkflow {
public:
  ImportWorkflow(ImportDialogHost& host, UrlResolver& resolver, LibraryRootSource root_source);
  ImportWorkflow(const ImportWorkflow&) = delete;
  ImportWorkflow& operator=(const ImportWorkflow&) = delete;

  const std::string& LibraryRoot() const { return library_root_; }
  const std::string& UrlList() const { return url_list_; }
  void SetUrlList(std::string url_list) { url_list_ = std::move(url_list); }
  const std::string& AlbumName() const { return album_name_; }

  AlbumListModel& Albums() { return albums_; }
  const AlbumListModel& Albums() const { return albums_; }
  PictureListModel& Pictures() { return pictures_; }
  const PictureListModel& Pictures() const { return pictures_; }

  // Operations.
  void ReadLibraryRoot();
  void LoadAlbumList();
  void BuildPictureList();
  void CreateAlbum(const std::string& name);
  std::string MakeUniqueName(const std::string& source_path, const std::string& folder) const;
  void CopyPictureToAlbum(const std::string& source_path, const std::string& folder);
  void PreviewSelected();

  // Event handlers.
  void FormShow();
  void FormActivate();
  void CheckListBox1Click();
  // `node_index` is the album node under the pointer, -1 for empty space.
  void TreeView1MouseDown(TMouseButton button, int node_index);
  void Button4Click();  // New Album
  void Button1Click();  // Send
  void Button2Click();  // Cancel
  void Button3Click();  // SelectAll
  void Button5Click();  // SelectNone
  void FormClose(TCloseAction& action);

private:
  void Send();
  void ChooseAlbum(int index);
  void AppendPictureEntry(const std::string& url);

  ImportDialogHost& host_;
  UrlResolver& resolver_;
  LibraryRootSource root_source_;

  std::string library_root_;
  std::string url_list_;
  std::string album_name_;
  bool cache_unusable_reported_ = false;
  AlbumListModel albums_;
  PictureListModel pictures_;
};

}  // namespace snaphook
