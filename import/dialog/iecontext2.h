#pragma once
// iecontext2: TForm2, the import dialog. A Qt dialog laid out with the form's
// positions, sizes, captions and tab order; its lists are bound to the models
// of ImportWorkflow, and every event runs the workflow's handler of the same
// name. The preview page shows the selected picture.
//
// Errors: those of FormShow reach the caller of ShowModal (the dialog is then
// not shown); errors of every later handler are shown in the framework's
// error report and the dialog goes on.

#include <QDialog>
#include <functional>
#include <string>

#include "cache/IECache.h"
#include "import/cache_resolver.h"
#include "import/import_host.h"
#include "import/import_workflow.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace snaphook {

class PreviewSink;

class TForm2 final : public QDialog, public ImportDialogHost {
public:
  // The form is created hidden; `owner` may be null (the automation call's case).
  explicit TForm2(QWidget* owner = nullptr);
  ~TForm2() override;

  const std::string& UrlList() const { return workflow_.UrlList(); }
  void SetUrlList(std::string url_list) { workflow_.SetUrlList(std::move(url_list)); }

  // Runs FormShow, then the modal loop; returns the dialog's result once it
  // has closed. When FormClose chose to free the form, the form is deleted
  // before this returns.
  int ShowModal();

  ImportWorkflow& Workflow() { return workflow_; }
  PreviewSink& Preview() { return *RavadIvView1; }

  // ImportDialogHost.
  void InstallCodecHooks() override;
  void ShowMessage(const std::string& text) override;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& default_text) override;
  void PreviewFile(const std::string& local_path) override;
  void CloseDialog() override;

  // The form's controls and components, named as in the form (and as their
  // Qt object names).
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QLabel* Label1 = nullptr;
  QTreeWidget* TreeView1 = nullptr;
  QPushButton* Button4 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QListWidget* CheckListBox1 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button5 = nullptr;
  PreviewSink* RavadIvView1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  TIECache IECache1;

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

private:
  void CreateForm();
  void CreateAlbumPage();
  void CreatePreviewPage();
  void CreateFormButtons();
  void SetTabOrder();
  void BindAlbumTree();
  void BindCheckList();
  void ConnectEvents();
  QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry);

  void RunHandler(const std::function<void()>& handler);
  void ReportError(const std::string& message);
  void Activated();
  void ReturnFromBox();
  void TreeMouseDown(QEvent* event);

  IECacheResolver resolver_;
  ImportWorkflow workflow_;
  bool active_ = false;   // the dialog is the active window
  bool syncing_ = false;  // a model change is being copied into a widget
  bool free_on_close_ = false;
  bool modal_ = false;
};

}  // namespace snaphook
