/*
 * Builds a Qt dialog whose widgets carry the names of a classic form, and sends the user's actions
 * on to a workflow object. The workflow drives the widgets back through the album and picture
 * models' OnChange callbacks and through the host methods ShowMessage, InputBox, PreviewFile and
 * CloseDialog. syncing_ is raised while a callback updates a widget, so the widget signals this
 * causes are not fed back into the models. Every handler runs through RunHandler, which turns an
 * exception into an error box. active_ makes FormActivate run once for each return to the dialog.
 */
#include "import/dialog/iecontext2.h"

#include <QApplication>
#include <QFont>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <optional>

#include "imaging/io/lzw/install_hooks.h"
#include "import/dialog/album_images.h"
#include "import/dialog/preview_factory.h"
#include "import/registry_root.h"

namespace snaphook {
namespace {

constexpr const char* kCaption = "Fernhollow";
constexpr int kFontPixelSize = 11;
constexpr int kCheckListItemHeight = 13;
const QColor kBtnFace(240, 240, 240);

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

QFont FormFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixelSize);
  return font;
}

std::optional<TMouseButton> MouseButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return TMouseButton::mbLeft;
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return std::nullopt;
  }
}

}  // namespace

TForm2::TForm2(QWidget* owner)
    : QDialog(owner), resolver_(IECache1), workflow_(*this, resolver_, ReadLibraryRootFromRegistry) {
  IECache1.SetFilterOptions({TFilterOption::NORMAL_ENTRY, TFilterOption::STICKY_ENTRY,
                             TFilterOption::COOKIE_ENTRY, TFilterOption::URLHISTORY_ENTRY,
                             TFilterOption::TRACK_OFFLINE_ENTRY, TFilterOption::TRACK_ONLINE_ENTRY});
  IECache1.SetSearchPattern(TSearchPattern::spAll);
  // The widgets must exist before the model bindings and signal connections, because those lambdas
  // use them.
  CreateForm();
  BindAlbumTree();
  BindCheckList();
  ConnectEvents();
}

TForm2::~TForm2() {
  // The models outlive the widgets they talk to only until here.
  workflow_.Albums().OnChange = nullptr;
  workflow_.Pictures().OnChange = nullptr;
}

void TForm2::CreateForm() {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QString::fromUtf8(kCaption));
  move(162, 111);
  resize(506, 404);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kBtnFace);
  palette.setColor(QPalette::Button, kBtnFace);
  setPalette(palette);
  setFont(FormFont());

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(8, 8, 481, 329);
  CreateAlbumPage();
  CreatePreviewPage();
  PageControl1->setCurrentWidget(TabSheet1);
  CreateFormButtons();
  SetTabOrder();
}

QPushButton* TForm2::MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(geometry);
  // The form has no default button: Enter does not press one.
  button->setAutoDefault(false);
  return button;
}

void TForm2::CreateAlbumPage() {
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Album"));

  Label1 = new QLabel(QStringLiteral("Please a Album"), TabSheet1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(24, 32, 73, 13);
  // The label sizes itself to its caption, which needs more room in our font.
  Label1->resize(std::max(73, Label1->sizeHint().width()), 13);

  TreeView1 = new QTreeWidget(TabSheet1);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  TreeView1->setGeometry(24, 56, 425, 225);
  TreeView1->setColumnCount(1);
  TreeView1->setHeaderHidden(true);
  TreeView1->setIndentation(19);
  TreeView1->setRootIsDecorated(false);
  TreeView1->setIconSize(QSize(kAlbumImageSize, kAlbumImageSize));
  TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
  // The filter on the viewport sends every press to TreeMouseDown, including presses on empty
  // space and right or middle presses, before the tree handles them itself.
  TreeView1->viewport()->installEventFilter(this);

  Button4 = MakeButton(TabSheet1, "Button4", "New Album", QRect(376, 24, 68, 22));
}

void TForm2::CreatePreviewPage() {
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  // The page's image index 1 is the open album of the image list.
  PageControl1->addTab(TabSheet2, QIcon(OpenAlbumImage()), QStringLiteral("Preview"));

  CheckListBox1 = new QListWidget(TabSheet2);
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  CheckListBox1->setGeometry(8, 16, 153, 217);
  CheckListBox1->setUniformItemSizes(true);
  // Long entries run out of sight (the path after the spaces), unshortened.
  CheckListBox1->setTextElideMode(Qt::ElideNone);
  CheckListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  Button3 = MakeButton(TabSheet2, "Button3", "SelectAll", QRect(8, 248, 75, 22));
  Button5 = MakeButton(TabSheet2, "Button5", "SelectNone", QRect(88, 248, 75, 22));

  RavadIvView1 = CreatePreview(TabSheet2);
  RavadIvView1->Widget()->setObjectName(QStringLiteral("RavadIvView1"));
  RavadIvView1->Widget()->setGeometry(176, 16, 289, 257);
}

void TForm2::CreateFormButtons() {
  Button1 = MakeButton(this, "Button1", "Send", QRect(288, 344, 85, 22));
  Button2 = MakeButton(this, "Button2", "Cancel", QRect(384, 344, 85, 22));
}

void TForm2::SetTabOrder() {
  // The form's order (page control, Send, Cancel), each page's controls
  // taking their own order inside the page control.
  QWidget::setTabOrder(PageControl1, TreeView1);
  QWidget::setTabOrder(TreeView1, Button4);
  QWidget::setTabOrder(Button4, CheckListBox1);
  QWidget::setTabOrder(CheckListBox1, Button3);
  QWidget::setTabOrder(Button3, Button5);
  QWidget::setTabOrder(Button5, RavadIvView1->Widget());
  QWidget::setTabOrder(RavadIvView1->Widget(), Button1);
  QWidget::setTabOrder(Button1, Button2);
}

void TForm2::BindAlbumTree() {
  const QIcon icon = AlbumNodeIcon();
  AlbumListModel& albums = workflow_.Albums();
  // Items are only appended or all cleared, so a model index is always the matching top-level row.
  // Index -1 in kSelected clears the current item, and kChecked has nothing to show in the tree.
  albums.OnChange = [this, icon, &albums](ModelChange change, int index) {
    syncing_ = true;
    switch (change) {
      case ModelChange::kCleared: TreeView1->clear(); break;
      case ModelChange::kAdded: {
        auto* item = new QTreeWidgetItem(TreeView1, QStringList{ToQString(albums.Node(index).Text)});
        item->setIcon(0, icon);
        break;
      }
      case ModelChange::kSelected:
        TreeView1->setCurrentItem(index >= 0 ? TreeView1->topLevelItem(index) : nullptr);
        break;
      case ModelChange::kChecked: break;
    }
    syncing_ = false;
  };
}

void TForm2::BindCheckList() {
  PictureListModel& pictures = workflow_.Pictures();
  pictures.OnChange = [this, &pictures](ModelChange change, int index) {
    // Adding an item, setCheckState, setCurrentRow and clear all emit the signals connected in
    // ConnectEvents; with syncing_ raised those handlers return at once, so a model change is not
    // echoed back into the model.
    syncing_ = true;
    switch (change) {
      case ModelChange::kCleared: CheckListBox1->clear(); break;
      case ModelChange::kAdded: {
        auto* item = new QListWidgetItem(ToQString(pictures.Items(index)), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(pictures.Checked(index) ? Qt::Checked : Qt::Unchecked);
        // Width 0 leaves the width to the list, and every row is 13 pixels high.
        item->setSizeHint(QSize(0, kCheckListItemHeight));
        break;
      }
      case ModelChange::kChecked:
        CheckListBox1->item(index)->setCheckState(pictures.Checked(index) ? Qt::Checked : Qt::Unchecked);
        break;
      case ModelChange::kSelected: CheckListBox1->setCurrentRow(index); break;
    }
    syncing_ = false;
  };
}

void TForm2::ConnectEvents() {
  connect(CheckListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Only a check the user changes gets this far.
    if (syncing_) return;
    const int row = CheckListBox1->row(item);
    RunHandler([&] { workflow_.Pictures().SetChecked(row, item->checkState() == Qt::Checked); });
  });
  connect(CheckListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
    // A row of -1 arrives when the list is emptied or loses its current item and is ignored. The
    // model's index is set before CheckListBox1Click, so the click handler sees the new row.
    if (syncing_ || row < 0) return;
    RunHandler([&] {
      workflow_.Pictures().SetItemIndex(row);
      workflow_.CheckListBox1Click();
    });
  });
  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { workflow_.Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { RunHandler([this] { workflow_.Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { RunHandler([this] { workflow_.Button3Click(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] { RunHandler([this] { workflow_.Button4Click(); }); });
  connect(Button5, &QPushButton::clicked, this, [this] { RunHandler([this] { workflow_.Button5Click(); }); });
}

int TForm2::ShowModal() {
  // FormShow runs before exec, so the workflow can fill the models before the first showing.
  workflow_.FormShow();
  modal_ = true;
  const int result = exec();
  modal_ = false;
  // result is kept in a local, so nothing of the form is touched after the delete.
  if (free_on_close_) delete this;
  return result;
}

bool TForm2::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    Activated();
  } else if (event->type() == QEvent::WindowDeactivate) {
    // Losing the window clears active_, so the next activation counts again.
    active_ = false;
  }
  return QDialog::event(event);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  // The filter never consumes the press; the tree still handles it after the workflow has seen it.
  if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonPress) TreeMouseDown(event);
  return QDialog::eventFilter(watched, event);
}

void TForm2::TreeMouseDown(QEvent* event) {
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const std::optional<TMouseButton> button = MouseButtonOf(mouse->button());
  // Mouse buttons other than left, right and middle are ignored.
  if (!button) return;
  QTreeWidgetItem* item = TreeView1->itemAt(mouse->position().toPoint());
  // A press beside every item gives index -1.
  const int index = item ? TreeView1->indexOfTopLevelItem(item) : -1;
  RunHandler([&] { workflow_.TreeView1MouseDown(*button, index); });
}

void TForm2::done(int result) {
  // FormClose may change the action: caHide, the default, just closes, caNone keeps the dialog
  // open, and caFree also frees the form.
  TCloseAction action = TCloseAction::caHide;
  RunHandler([&] { workflow_.FormClose(action); });
  // QDialog::done is not called, so the dialog stays open and exec keeps running.
  if (action == TCloseAction::caNone) return;
  if (action == TCloseAction::caFree) {
    // A modal form is freed by ShowModal once its loop has ended; a modeless
    // one by Qt when it closes.
    if (modal_) {
      free_on_close_ = true;
    } else {
      setAttribute(Qt::WA_DeleteOnClose);
    }
  }
  QDialog::done(result);
}

void TForm2::Activated() {
  // Every return to the dialog counts, as on the platform: the first showing,
  // and coming back from a message box or the name prompt.
  if (active_ || !isVisible()) return;
  active_ = true;
  RunHandler([this] { workflow_.FormActivate(); });
}

void TForm2::ReturnFromBox() {
  // The dialog is active again as soon as the box is gone, before the code
  // that opened the box goes on (as on the platform); Qt's own activation
  // event, arriving later, then finds it active already.
  Activated();
}

void TForm2::RunHandler(const std::function<void()>& handler) {
  // Only exceptions derived from std::exception are caught; the rest of the failed handler is
  // skipped and the error text shown.
  try {
    handler();
  } catch (const std::exception& error) {
    ReportError(error.what());
  }
}

void TForm2::ReportError(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), ToQString(message),
                  QMessageBox::Ok, this);
  box.exec();
  // Closing the report is not a new activation: a handler that fails at
  // every activation would otherwise report its error for ever.
  active_ = isVisible();
}

void TForm2::InstallCodecHooks() { InstallLzwHooks(); }

void TForm2::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), ToQString(text),
                  QMessageBox::Ok, this);
  box.exec();
  // The box is modal; the dialog counts as active again as soon as it closes.
  ReturnFromBox();
}

std::string TForm2::InputBox(const std::string& caption, const std::string& prompt,
                             const std::string& default_text) {
  bool ok = false;
  const QString text = QInputDialog::getText(this, ToQString(caption), ToQString(prompt), QLineEdit::Normal,
                                             ToQString(default_text), &ok);
  ReturnFromBox();
  // A cancelled prompt returns default_text, the same as accepting the default unchanged.
  return ok ? text.toStdString() : default_text;
}

// The preview widget made in CreatePreviewPage shows the local file.
void TForm2::PreviewFile(const std::string& local_path) { RavadIvView1->ShowFile(local_path); }

void TForm2::CloseDialog() { close(); }

}  // namespace snaphook
