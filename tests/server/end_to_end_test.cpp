// The road from the browser's menu script to the album, through public entry
// points only: the registry, URL cache and album library are set up with our
// tools, Snaphook.so is registered with snaphook-regsvr, created by ProgID
// and called late-bound; a Qt driver works the modal dialog like a user.

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/toolkit/string_list.h"
#include "tests/server/end_to_end_world.h"
#include "tests/server/modal_script.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook {
namespace {

using namespace com;
using testing::Child;
using testing::EndToEndWorld;
using testing::ModalScript;
using testing::RunTool;
using testing::ScratchDir;
using testing::FixturePath;
using testing::ToolRun;

// A list entry is the file name, 36 spaces, '|' and the local path; Entry builds the same text for
// comparison.
const std::string kSpaces(36, ' ');

// QApplication keeps a reference to argc, so argc and argv stay at namespace scope.
int app_argc = 1;
char app_name[] = "server_end_to_end_tests";
char* app_argv[] = {app_name, nullptr};

// Top-level node captions in tree order, which is the order of the lines in Album.alb.
std::vector<std::string> TreeTexts(QWidget* dialog) {
  std::vector<std::string> texts;
  auto* tree = Child<QTreeWidget>(dialog, "TreeView1");
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    texts.push_back(tree->topLevelItem(i)->text(0).toStdString());
  return texts;
}

// A left press at the row's centre is the gesture that chooses an album; other buttons or empty
// space leave the choice alone.
void ClickAlbum(QWidget* dialog, int index) {
  auto* tree = Child<QTreeWidget>(dialog, "TreeView1");
  const QRect rect = tree->visualItemRect(tree->topLevelItem(index));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
}

void Press(QWidget* dialog, const char* button) { Child<QPushButton>(dialog, button)->click(); }

class ServerEndToEndTest : public ::testing::Test, protected EndToEndWorld {
protected:
  void SetUp() override {
    // ASSERT_NO_FATAL_FAILURE stops SetUp when the world could not be built, instead of running
    // the test against a half-made library.
    ASSERT_NO_FATAL_FAILURE(SetUpWorld());
    // The first line carries a suffix after '@' that the tree does not show: the tree still reads
    // Holiday, Home.
    dir_.WriteFile("library/workplace/Album.alb",
                   root_ + "workplace/Holiday@$Tx$E\r\n" + root_ + "workplace/Home\r\n");
    // The .keep files make both album directories exist before anything is copied into them.
    dir_.WriteFile("library/workplace/Holiday/.keep", "");
    dir_.WriteFile("library/workplace/Home/.keep", "");
    // Each Cache call records a URL with a local file of the given name and contents and returns
    // that local path; the second uses a non-ASCII name in UTF-8.
    sea_ = Cache("http://pictures.example/a/sea.jpg", "sea.jpg", "sea pixels");
    cheese_ = Cache("http://pictures.example/K\xC3\xA4se.JPG", "K\xC3\xA4se.JPG", "cheese pixels");
    anim_ = Cache("http://pictures.example/anim.gif", "anim.gif", "gif bytes");
    // Taken after setup, so the tests that expect no writes compare against the library exactly as
    // it stood before the call.
    library_before_ = Snapshot();
  }
  void TearDown() override { TearDownWorld(); }

  // Every file of the library with its contents; the library's lock file,
  // empty and made on first use, does not count as a change.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    // Directories map to "<dir>", so a created or deleted directory changes the snapshot as well
    // as a changed file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "library")) {
      if (entry.path().filename() == ".snaphook.lock") continue;
      files[entry.path().string()] = entry.is_regular_file() ? ScratchDir::ReadFile(entry.path()) : "<dir>";
    }
    return files;
  }

  std::string Album(const std::string& name) const { return root_ + "workplace/" + name; }
  std::string Entry(const std::string& local) const {
    return std::filesystem::path(local).filename().string() + kSpaces + "|" + local;
  }

  std::string sea_;
  std::string cheese_;
  std::string anim_;
  std::map<std::string, std::string> library_before_;
};

// A leading empty entry, three cached URLs, one uncached URL and a trailing entry without '|': the
// list ends up with three rows, one for each cached picture.
const std::string kUrls =
    "|http://pictures.example/a/sea.jpg|http://pictures.example/K\xC3\xA4se.JPG|"
    "http://pictures.example/anim.gif|http://pictures.example/not-cached.jpg|tail";

// The checks compare fixed pixel geometry, so any change to the form's layout or font shows up
// here.
void CheckLayout(QWidget* dialog) {
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Fernhollow"));
  EXPECT_EQ(dialog->size(), QSize(506, 404));
  EXPECT_EQ(dialog->font().pixelSize(), 11);
  auto* pages = Child<QTabWidget>(dialog, "PageControl1");
  EXPECT_EQ(pages->geometry(), QRect(8, 8, 481, 329));
  EXPECT_EQ(pages->currentIndex(), 0) << "the dialog opens on the Album page";
  EXPECT_EQ(pages->tabText(0), QStringLiteral("Album"));
  EXPECT_EQ(pages->tabText(1), QStringLiteral("Preview"));
  struct Expected {
    const char* name;
    QRect geometry;
    const char* caption;
  };
  const Expected buttons[] = {
      {"Button4", QRect(376, 24, 68, 22), "New Album"},  {"Button3", QRect(8, 248, 75, 22), "SelectAll"},
      {"Button5", QRect(88, 248, 75, 22), "SelectNone"}, {"Button1", QRect(288, 344, 85, 22), "Send"},
      {"Button2", QRect(384, 344, 85, 22), "Cancel"},
  };
  for (const Expected& b : buttons) {
    auto* button = Child<QPushButton>(dialog, b.name);
    EXPECT_EQ(button->geometry(), b.geometry) << b.name;
    EXPECT_EQ(button->text().toStdString(), b.caption);
  }
  EXPECT_EQ(Child<QLabel>(dialog, "Label1")->text(), QStringLiteral("Please a Album"));
  const QRect label = Child<QLabel>(dialog, "Label1")->geometry();
  EXPECT_EQ(label.topLeft(), QPoint(24, 32));
  EXPECT_EQ(label.height(), 13);
  // Only the label's height is fixed; its width depends on the caption's font metrics, hence a
  // lower bound.
  EXPECT_GE(label.width(), 73) << "the label grows to its caption";
  EXPECT_EQ(Child<QTreeWidget>(dialog, "TreeView1")->geometry(), QRect(24, 56, 425, 225));
  EXPECT_EQ(Child<QTreeWidget>(dialog, "TreeView1")->indentation(), 19);
  EXPECT_EQ(Child<QListWidget>(dialog, "CheckListBox1")->geometry(), QRect(8, 16, 153, 217));
  EXPECT_EQ(Child<QWidget>(dialog, "RavadIvView1")->geometry(), QRect(176, 16, 289, 257));
  // Tab order: page control, its pages' controls, then Send and Cancel.
  const std::vector<std::string> controls{"PageControl1",  "TreeView1", "Button4",
                                          "CheckListBox1", "Button3",   "Button5",
                                          "RavadIvView1",  "Button1",   "Button2"};
  std::vector<std::string> order;
  // The focus chain is circular: the walk starts at the page control, keeps only the listed names
  // in the order met and stops on returning to the start.
  QWidget* widget = Child<QTabWidget>(dialog, "PageControl1");
  do {
    const std::string name = widget->objectName().toStdString();
    if (std::find(controls.begin(), controls.end(), name) != controls.end()) order.push_back(name);
    widget = widget->nextInFocusChain();
  } while (widget != Child<QTabWidget>(dialog, "PageControl1"));
  EXPECT_EQ(order, controls);
}

void SaveScreenshots(QWidget* dialog) {
  // Pictures of both pages for the documentation; every run writes them into
  // the build tree (never into the sources), from where docs/ is refreshed.
  auto* pages = Child<QTabWidget>(dialog, "PageControl1");
  // The directory comes from the build and is created if missing; both grabs must save for the
  // test to pass.
  const std::filesystem::path docs = SNAPHOOK_DOCS_DIR;
  std::filesystem::create_directories(docs);
  const char* names[] = {"dialog-album.png", "dialog-preview.png"};
  for (int page = 0; page < 2; ++page) {
    pages->setCurrentIndex(page);
    EXPECT_TRUE(dialog->grab().save(QString::fromStdString((docs / names[page]).string())));
  }
  // Returning to page 0 leaves the dialog where it opened, so later steps in the handler see the
  // Album page.
  pages->setCurrentIndex(0);
}

TEST_F(ServerEndToEndTest, SendCopiesTheTickedPicturesIntoTheChosenAlbum) {
  QApplication app(app_argc, app_argv);
  ModalScript script;
  script.OnDialog([&](QWidget* dialog) {
    CheckLayout(dialog);
    EXPECT_EQ(TreeTexts(dialog), (std::vector<std::string>{"Holiday", "Home"}));
    auto* list = Child<QListWidget>(dialog, "CheckListBox1");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text().toStdString(), Entry(sea_));
    EXPECT_EQ(list->item(1)->text().toStdString(), Entry(cheese_));
    EXPECT_EQ(list->item(2)->text().toStdString(), Entry(anim_));
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
    // Activation selects the first row, which is the picture the preview shows.
    EXPECT_EQ(list->currentRow(), 0);
    SaveScreenshots(dialog);

    // Index 1 is Home; unticking the cheese and ticking the gif make the send copy sea.jpg and
    // anim.gif only.
    ClickAlbum(dialog, 1);  // Home
    list->item(1)->setCheckState(Qt::Unchecked);
    list->item(2)->setCheckState(Qt::Checked);
    Press(dialog, "Button1");
  });
  script.Start();
  EXPECT_EQ(SendToFernhollow(kUrls), S_OK);
  EXPECT_TRUE(script.Finished()) << script.Pending();

  // Copies keep their file names and contents, and photo.alb lists them with CRLF in list order,
  // sea first, then anim.
  EXPECT_EQ(ScratchDir::ReadFile(Album("Home") + "/sea.jpg"), "sea pixels");
  EXPECT_EQ(ScratchDir::ReadFile(Album("Home") + "/anim.gif"), "gif bytes");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Album("Home")) / "K\xC3\xA4se.JPG"));
  EXPECT_EQ(ScratchDir::ReadFile(Album("Home") + "/photo.alb"),
            Album("Home") + "/sea.jpg\r\n" + Album("Home") + "/anim.gif\r\n");
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "the dialog frees itself";
}

TEST_F(ServerEndToEndTest, PreviewShowsTheFirstPictureDecodedByOurJpegCodec) {
  const std::string photo_bytes = ScratchDir::ReadFile(FixturePath("jpeg/colour-256x192.jpg"));
  // Cached before the world's other pictures and listed first in the URL string, so it is the
  // picture shown at activation.
  Cache("http://pictures.example/photo.jpg", "photo.jpg", photo_bytes);
  // The same file decoded here: at 100 % from the top-left corner the view's
  // client area shows these pixels one for one.
  TIEBitmap expected;
  {
    VUdezaZeDE io;
    io.SetAttachedIEBitmap(&expected);
    io.LoadFromFile(FixturePath("jpeg/colour-256x192.jpg").string());
    ASSERT_FALSE(io.Aborted);
  }
  ASSERT_EQ(expected.Width(), 256);
  QApplication app(app_argc, app_argv);
  ModalScript script;
  script.OnDialog([&](QWidget* dialog) {
    Child<QTabWidget>(dialog, "PageControl1")->setCurrentIndex(1);
    const QImage shown = Child<QWidget>(dialog, "RavadIvView1")->grab().toImage();
    ASSERT_GE(shown.width(), 256);
    ASSERT_GE(shown.height(), 192);
    // RowPointer gives three bytes per pixel in B, G, R order; for (100, 50) the bytes sit at row
    // 50, offset 300, and are swapped into qRgb's R, G, B.
    for (const auto& [x, y] : {std::pair{0, 0}, {100, 50}, {255, 191}, {17, 160}}) {
      const uint8_t* bgr = expected.RowPointer(y) + 3 * x;
      EXPECT_EQ(shown.pixel(x, y), qRgb(bgr[2], bgr[1], bgr[0])) << "at " << x << "," << y;
    }
    Press(dialog, "Button2");
  });
  script.Start();
  EXPECT_EQ(SendToFernhollow("http://pictures.example/photo.jpg|http://pictures.example/a/sea.jpg|"), S_OK);
  EXPECT_TRUE(script.Finished()) << script.Pending();
}

TEST_F(ServerEndToEndTest, SelectAllSelectNoneAndTheDefaultAlbum) {
  QApplication app(app_argc, app_argv);
  ModalScript script;
  script.OnDialog([&](QWidget* dialog) {
    auto* list = Child<QListWidget>(dialog, "CheckListBox1");
    Press(dialog, "Button5");
    for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked);
    Press(dialog, "Button3");
    for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->item(i)->checkState(), Qt::Checked);
    // Nothing is clicked in the tree, so the send goes to Holiday, the first album.
    Press(dialog, "Button1");  // the first album is chosen at activation
  });
  script.Start();
  EXPECT_EQ(SendToFernhollow(kUrls), S_OK);
  EXPECT_TRUE(script.Finished()) << script.Pending();
  toolkit::TStringList photos;
  photos.SetText(ScratchDir::ReadFile(Album("Holiday") + "/photo.alb"));
  // All three rows were ticked by Button3, so photo.alb holds three lines.
  EXPECT_EQ(photos.Count(), 3);
}

TEST_F(ServerEndToEndTest, CancelWritesNothing) {
  QApplication app(app_argc, app_argv);
  ModalScript script;
  script.OnDialog([&](QWidget* dialog) {
    ClickAlbum(dialog, 1);
    Press(dialog, "Button2");
  });
  script.Start();
  EXPECT_EQ(SendToFernhollow(kUrls), S_OK);
  EXPECT_TRUE(script.Finished()) << script.Pending();
  // Cancel after choosing an album must leave every file of the library unchanged.
  EXPECT_EQ(Snapshot(), library_before_);
}

TEST_F(ServerEndToEndTest, CancelledNamePromptCreatesTheDefaultAlbum) {
  QApplication app(app_argc, app_argv);
  ModalScript script;
  // Handlers run in the order they are chained: the dialog, the name prompt it opens, then the
  // dialog again once the prompt is gone.
  script.OnDialog([](QWidget* dialog) { Press(dialog, "Button4"); })
      .OnInputBox([](QWidget* box) {
        auto* input = qobject_cast<QInputDialog*>(box);
        EXPECT_EQ(input->windowTitle(), QStringLiteral("New Album"));
        EXPECT_EQ(input->labelText(), QStringLiteral("AlbumName"));
        EXPECT_EQ(input->textValue(), QStringLiteral("Album"));
        // Rejecting the prompt still creates an album under the default name it offered.
        input->reject();
      })
      .OnDialogAgain([](QWidget* dialog) {
        EXPECT_EQ(TreeTexts(dialog), (std::vector<std::string>{"Holiday", "Home", "Album"}));
        // Returning from the prompt activates the dialog again; the check shows the list is not
        // filled a second time.
        EXPECT_EQ(Child<QListWidget>(dialog, "CheckListBox1")->count(), 3) << "no entries added again";
        Press(dialog, "Button1");  // sends into the new album
      });
  script.Start();
  EXPECT_EQ(SendToFernhollow(kUrls), S_OK);
  EXPECT_TRUE(script.Finished()) << script.Pending();
  toolkit::TStringList albums;
  albums.SetText(ScratchDir::ReadFile(root_ + "workplace/Album.alb"));
  ASSERT_EQ(albums.Count(), 3);
  // The new third line is the album path followed by page settings built from the library root.
  EXPECT_EQ(albums[2], Album("Album") + "@$T" + root_ + "pagebk/PageBK09$E#T" + root_ +
                           "PageFM/pagefm01#E%T1clBackground%E");
  EXPECT_EQ(ScratchDir::ReadFile(Album("Album") + "/sea.jpg"), "sea pixels");
}

TEST_F(ServerEndToEndTest, ExistingAlbumNameIsRefusedWithAMessage) {
  QApplication app(app_argc, app_argv);
  ModalScript script;
  script.OnDialog([](QWidget* dialog) { Press(dialog, "Button4"); })
      .OnInputBox([](QWidget* box) {
        auto* input = qobject_cast<QInputDialog*>(box);
        // Home already exists, so accepting it brings the message box instead of creating an
        // album.
        input->setTextValue(QStringLiteral("Home"));
        input->accept();
      })
      .OnMessageBox([](QWidget* box) {
        EXPECT_EQ(qobject_cast<QMessageBox*>(box)->text(),
                  QStringLiteral("The album is existent,please rename."));
        qobject_cast<QMessageBox*>(box)->accept();
      })
      .OnDialogAgain([](QWidget* dialog) {
        EXPECT_EQ(TreeTexts(dialog), (std::vector<std::string>{"Holiday", "Home"}));
        EXPECT_EQ(Child<QListWidget>(dialog, "CheckListBox1")->count(), 3)
            << "a second activation adds nothing";
        Press(dialog, "Button2");
      });
  script.Start();
  EXPECT_EQ(SendToFernhollow(kUrls), S_OK);
  EXPECT_TRUE(script.Finished()) << script.Pending();
  // A refused name writes nothing: the library matches the snapshot.
  EXPECT_EQ(Snapshot(), library_before_);
}

TEST_F(ServerEndToEndTest, ServerCreatesTheApplicationAndDestroysItWhenUnloaded) {
  // No application exists before the call, so the server must make its own.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  ModalScript script;
  script.OnDialog([](QWidget* dialog) { Press(dialog, "Button2"); });
  script.Start();
  EXPECT_EQ(SendToFernhollow("http://pictures.example/a/sea.jpg|"), S_OK);
  EXPECT_TRUE(script.Finished()) << script.Pending();
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
  // The application outlives the call: a second call shows the dialog again.
  ModalScript again;
  again.OnDialog([](QWidget* dialog) {
    EXPECT_EQ(Child<QListWidget>(dialog, "CheckListBox1")->count(), 1);
    Press(dialog, "Button1");
  });
  again.Start();
  EXPECT_EQ(SendToFernhollow("http://pictures.example/a/sea.jpg|"), S_OK);
  EXPECT_TRUE(again.Finished()) << again.Pending();
  EXPECT_EQ(ScratchDir::ReadFile(Album("Holiday") + "/sea.jpg"), "sea pixels");
  // One server module is loaded until CoFreeUnusedLibraries runs; with no objects left it is
  // unloaded, and the application it created is destroyed with it.
  EXPECT_EQ(LoadedServerModuleCount(), 1u);
  CoFreeUnusedLibraries();
  EXPECT_EQ(LoadedServerModuleCount(), 0u);
  EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the server's own application goes with it";
}

TEST_F(ServerEndToEndTest, HostApplicationSurvivesTheUnload) {
  QApplication app(app_argc, app_argv);
  ModalScript script;
  script.OnDialog([](QWidget* dialog) { Press(dialog, "Button2"); });
  script.Start();
  // Even an empty URL string shows the dialog, which the handler cancels.
  EXPECT_EQ(SendToFernhollow(""), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_EQ(LoadedServerModuleCount(), 0u);
  // The host's own application is not destroyed when the module unloads.
  EXPECT_EQ(QCoreApplication::instance(), &app);
}

TEST_F(ServerEndToEndTest, SendToolReportsTheErrorOfAHostWithoutDisplay) {
  // The library must not let Qt end its host for want of a display.
  const std::string platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const ToolRun run = RunTool(SNAPHOOK_SEND_TOOL, {kUrls});
  setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // The tool prints the Invoke result, then the scode, source and description from the exception
  // info; the library writes nothing.
  EXPECT_EQ(run.out,
            "Send_to_Fernhollow: 0x80020009 DISP_E_EXCEPTION\n"
            "error: 0x8000FFFF E_UNEXPECTED\n"
            "source: Snaphook.IEMenu1\n"
            "description: There is no display to show the dialog on\n");
  EXPECT_EQ(Snapshot(), library_before_);
}

TEST_F(ServerEndToEndTest, SendToolReportsActivationFailures) {
  // Unregistering the server first makes creation by ProgID fail, which the tool reports as
  // CO_E_CLASSSTRING with exit code 1.
  ASSERT_EQ(RunTool(SNAPHOOK_REGSVR_TOOL, {"-u", SNAPHOOK_SERVER_MODULE}).out,
            "DllUnregisterServer: 0x00000000 S_OK\n");
  const ToolRun run = RunTool(SNAPHOOK_SEND_TOOL, {kUrls});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("0x800401F3 CO_E_CLASSSTRING"), std::string::npos) << run.err;
  const ToolRun usage = RunTool(SNAPHOOK_SEND_TOOL, {});
  // With no arguments the tool exits with 2, and registering a module file that does not exist
  // exits with 3.
  EXPECT_EQ(usage.exit_code, 2);
  const ToolRun missing = RunTool(SNAPHOOK_REGSVR_TOOL, {(dir_ / "missing.so").string()});
  EXPECT_EQ(missing.exit_code, 3);
}

}  // namespace
}  // namespace snaphook
