// TForm2 on its own: what it does at activation besides filling its lists,
// how it hands pictures to the preview, and its life cycle.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "imaging/io/lzw/gif_lzw.h"
#include "imaging/io/lzw/slots.h"
#include "imaging/io/lzw/tiff_lzw.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "import/dialog/album_images.h"
#include "import/dialog/iecontext2.h"
#include "import/dialog/preview_sink.h"
#include "import/dialog/preview_view.h"
#include "platform/registry/registry.h"
#include "platform/toolkit/exceptions.h"
#include "tests/cache/cache_tool_runner.h"
#include "tests/server/modal_script.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook {
namespace {

using testing::CacheWithTool;
using testing::ModalScript;
using testing::ScratchDir;

// QApplication keeps a reference to argc and reads argv for its whole life, so both live at
// namespace scope instead of on a stack frame that could end first.
int app_argc = 1;
char app_name[] = "dialog_tests";
char* app_argv[] = {app_name, nullptr};

// Members are built in declaration order before SetUp runs and destroyed in reverse, so the
// application member is torn down before the scratch directory it may still be reading from.
class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The three variables point the registry, URL cache and cache library at files under this
    // test's scratch directory; the final 1 overwrites any value a previous test left behind.
    setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    setenv("SNAPHOOK_URLCACHE", (dir_ / "urlcache").c_str(), 1);
    setenv("SNAPHOOK_INETCACHE_LIB", SNAPHOOK_INETCACHE_LIBRARY, 1);
    // Each call records the URL against a freshly written local file and returns the path that the
    // first test later expects the preview to report as shown.
    first_ = CacheWithTool("http://example.org/first.jpg", dir_.WriteFile("in/first.jpg", "1").string());
    second_ = CacheWithTool("http://example.org/second.png", dir_.WriteFile("in/second.png", "2").string());
  }
  // Unsetting the variables keeps a later fixture from reading paths into a scratch directory that
  // is already gone.
  void TearDown() override {
    unsetenv("SNAPHOOK_REGISTRY");
    unsetenv("SNAPHOOK_URLCACHE");
    unsetenv("SNAPHOOK_INETCACHE_LIB");
  }

  ScratchDir dir_;
  std::string first_;
  std::string second_;
  QApplication app_{app_argc, app_argv};
};

TEST_F(DialogTest, ActivationInstallsTheLzwRoutinesAndPreviewsTheFirstPicture) {
  // Clearing the four routine pointers first means the checks inside the dialog pass only if
  // showing the form installs them again.
  GifLzwDecodeProc = nullptr;
  GifLzwEncodeProc = nullptr;
  TiffLzwDecodeProc = nullptr;
  TiffLzwEncodeProc = nullptr;
  // QPointer becomes null when the form deletes itself on close, which the final check reads; a
  // raw pointer would be left dangling.
  QPointer<TForm2> form = new TForm2(nullptr);
  // Entries are separated by '|' with a trailing one, so this string gives two list rows.
  form->SetUrlList("http://example.org/first.jpg|http://example.org/second.png|");
  std::vector<std::string> previewed;
  ModalScript script;
  // The handler runs inside ShowModal's event loop, the only time the effects of activation can be
  // observed while the form is open.
  script.OnDialog([&](QWidget*) {
    EXPECT_EQ(GifLzwDecodeProc, &GifLzwDecode);
    EXPECT_EQ(GifLzwEncodeProc, &GifLzwEncode);
    EXPECT_EQ(TiffLzwDecodeProc, &TiffLzwDecode);
    EXPECT_EQ(TiffLzwEncodeProc, &TiffLzwEncode);
    previewed.push_back(form->Preview().ShownFile());
    // Choosing another entry previews it; an entry whose file has gone
    // leaves the preview alone.
    form->CheckListBox1->setCurrentRow(1);
    previewed.push_back(form->Preview().ShownFile());
    // Removing the first cached file before going back to row 0 is what keeps the third recorded
    // name at second_: with the file gone, the preview keeps its current picture.
    std::filesystem::remove(first_);
    form->CheckListBox1->setCurrentRow(0);
    previewed.push_back(form->Preview().ShownFile());
    // Button2 closes the form; without it ShowModal would never return and the test would hang.
    form->Button2->click();
  });
  script.Start();
  form->ShowModal();
  // Pending names the handlers that never ran, which explains a failure here.
  EXPECT_TRUE(script.Finished()) << script.Pending();
  // Trace: activation shows row 0 (first_), row 1 shows second_, and row 0 with its file removed
  // leaves second_ in place.
  EXPECT_EQ(previewed, (std::vector<std::string>{first_, second_, second_}));
  EXPECT_TRUE(form.isNull()) << "the form frees itself when it closes";
}

TEST_F(DialogTest, OnlyALeftPressOnANodeChoosesTheAlbum) {
  const std::string root = (dir_ / "library").string() + "/";
  {
    // The registry object lives only in this block so the library root is written before the form
    // is created and reads it.
    registry::TRegistry reg;
    reg.SetRootKey(registry::HKEY::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek", true));
    reg.WriteString("path_id", root);
  }
  // Two CRLF-separated album lines give two tree nodes; topLevelItem(1) is the second, shown as
  // Home.
  dir_.WriteFile("library/workplace/Album.alb", "x/workplace/Holiday\r\nx/workplace/Home\r\n");
  QPointer<TForm2> form = new TForm2(nullptr);
  std::vector<std::string> chosen;
  ModalScript script;
  script.OnDialog([&](QWidget*) {
    QWidget* viewport = form->TreeView1->viewport();
    const QPoint home = form->TreeView1->visualItemRect(form->TreeView1->topLevelItem(1)).center();
    // Five pixels above the viewport's bottom edge lies below both rows, so a left press there
    // lands on no node.
    const QPoint empty(5, viewport->height() - 5);
    QTest::mouseClick(viewport, Qt::RightButton, {}, home);
    chosen.push_back(form->Workflow().AlbumName());
    QTest::mouseClick(viewport, Qt::MiddleButton, {}, home);
    chosen.push_back(form->Workflow().AlbumName());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
    chosen.push_back(form->Workflow().AlbumName());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, home);
    chosen.push_back(form->Workflow().AlbumName());
    form->Button2->click();
  });
  script.Start();
  form->ShowModal();
  EXPECT_TRUE(script.Finished()) << script.Pending();
  // The first album is chosen at activation; the right press, middle press and left press on empty
  // space all leave it, and only the left press on a node switches to Home.
  EXPECT_EQ(chosen, (std::vector<std::string>{"Holiday", "Holiday", "Holiday", "Home"}));
}

TEST_F(DialogTest, PreviewIsTheImageViewWithTheFormsSettings) {
  TForm2 form(nullptr);
  // The preview is reached through its base type; the cast checks the concrete view and gives
  // access to its image view.
  auto* preview = dynamic_cast<TPreviewView*>(&form.Preview());
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->View().ScrollBars(), ssBoth);
  EXPECT_EQ(preview->View().MouseInteract(), MouseInteractOf({miScroll}));
  EXPECT_EQ(preview->View().Host(), preview);
  EXPECT_EQ(preview->geometry(), QRect(176, 16, 289, 257));
  // A file no codec reads leaves the view empty and raises nothing.
  preview->ShowFile(dir_.WriteFile("in/noise.jpg", "not a picture").string());
  EXPECT_EQ(preview->ShownFile(), (dir_ / "in/noise.jpg").string());
}

TEST_F(DialogTest, PreviewShowsNoPictureAboveItsBudgetAndSaysWhy) {
  TForm2 form(nullptr);
  auto* preview = dynamic_cast<TPreviewView*>(&form.Preview());
  ASSERT_NE(preview, nullptr);
  // A two-colour PNG of 48 million pixels takes a few kilobytes on disk.
  const std::string huge = (dir_ / "in/huge.png").string();
  {
    // A uniform two-colour fill compresses to a few kilobytes while the header still declares 8000
    // x 6000 = 48,000,000 pixels.
    TIEBitmap picture;
    picture.Allocate(8000, 6000, ieplBilevel);
    picture.Fill(1);
    VUdezaZeDE io;
    io.SetAttachedIEBitmap(&picture);
    io.SavePngFile(huge);
    // Aborted staying false is the only sign here that the PNG was written.
    ASSERT_FALSE(io.Aborted);
  }
  preview->ShowFile(huge);
  // The notice repeats the width and height read from the file, and the view stays empty.
  EXPECT_EQ(preview->Notice().toStdString(), "Too large to preview: 8000 x 6000 pixels");
  EXPECT_TRUE(preview->View().IsEmpty());

  // A readable picture within the budget clears the earlier notice.
  preview->ShowFile(testing::SharedTestData("libjpeg-turbo-testimages/testorig.jpg").string());
  EXPECT_EQ(preview->Notice().toStdString(), "");
  EXPECT_FALSE(preview->View().IsEmpty());

  preview->ShowFile(dir_.WriteFile("in/noise.png", "not a picture").string());
  // A file that fails to decode gives a different notice from one that is over budget.
  EXPECT_EQ(preview->Notice().toStdString(), "This picture cannot be previewed.");
}

TEST_F(DialogTest, ErrorOfFormShowReachesTheCallerAndNothingIsShown) {
  // Overwriting the file the registry variable points at makes reading the library root fail
  // during ShowModal.
  dir_.WriteFile("registry.reg", "not a registry file\r\n");
  TForm2 form(nullptr);
  EXPECT_THROW(form.ShowModal(), toolkit::Exception);
  // The exception escapes before the form becomes visible.
  EXPECT_FALSE(form.isVisible());
}

TEST_F(DialogTest, AlbumImagesAreTwoDifferentPicturesOfTheImageListSize) {
  const QImage closed = ClosedAlbumImage().toImage();
  const QImage open = OpenAlbumImage().toImage();
  EXPECT_EQ(closed.size(), QSize(32, 32));
  EXPECT_EQ(open.size(), QSize(32, 32));
  EXPECT_NE(closed, open);
  // The open album glows green at its edge, where the closed one is clear.
  const QColor glow = open.pixelColor(16, 2);
  EXPECT_GT(glow.alpha(), 0);
  EXPECT_GT(glow.green(), glow.red());
  EXPECT_EQ(closed.pixelColor(16, 1).alpha(), 0);
}

}  // namespace
}  // namespace snaphook
