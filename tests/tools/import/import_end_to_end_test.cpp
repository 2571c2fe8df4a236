// snaphook-import against the real registry store and URL cache service,
// everything set up through our own tools in a scratch folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/toolkit/string_list.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using testing::RunTool;
using testing::ScratchDir;
using testing::ToolRun;

constexpr const char* kZorvekKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek";

class ImportEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = (dir_ / "library").string() + "/";
    setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    setenv("SNAPHOOK_URLCACHE", (dir_ / "urlcache").c_str(), 1);
    ASSERT_EQ(RunTool(SNAPHOOK_REG_TOOL, {"set", kZorvekKey, "path_id", root_}).exit_code, 0);
    dir_.WriteFile("library/workplace/Album.alb",
                   "C:\\Lib\\workplace\\Holiday@$TC:\\Lib\\pagebk\\PageBK09$E\r\n" + root_ + "workplace/Home\r\n");
    dir_.WriteFile("library/workplace/Holiday/.keep", "");
    dir_.WriteFile("library/workplace/Home/.keep", "");
    Cache("http://pictures.example/a/sea.jpg", "sea.jpg", "sea pixels");
    Cache("http://pictures.example/b/sea.jpg?size=2", "sea2.jpg", "other sea pixels");
    Cache("http://pictures.example/anim.gif", "anim.gif", "gif bytes");
  }
  void TearDown() override {
    unsetenv("SNAPHOOK_REGISTRY");
    unsetenv("SNAPHOOK_URLCACHE");
  }

  void Cache(const std::string& url, const std::string& name, const std::string& bytes) {
    const auto file = dir_.WriteFile("downloads/" + name, bytes);
    const ToolRun run = RunTool(SNAPHOOK_CACHE_TOOL, {"add", url, file.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  ToolRun Import(const std::vector<std::string>& args) { return RunTool(SNAPHOOK_IMPORT_TOOL, args); }
  std::string Album(const std::string& name) const { return root_ + "workplace/" + name; }

  ScratchDir dir_;
  std::string root_;
};

const std::string kUrls =
    "|http://pictures.example/a/sea.jpg|http://pictures.example/b/sea.jpg?size=2|"
    "http://pictures.example/anim.gif|http://pictures.example/not-cached.jpg|";

TEST_F(ImportEndToEndTest, SendsTheTickedPicturesIntoTheChosenAlbum) {
  const ToolRun run = Import({"--album", "Holiday", kUrls});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Both JPEGs are ticked, the GIF is not; the uncached URL is only warned about.
  const std::string first = Album("Holiday") + "/sea.jpg";
  const std::string second = Album("Holiday") + "/sea[1].jpg";
  EXPECT_EQ(run.out, first + "\n" + second + "\n");
  EXPECT_NE(run.err.find("not-cached.jpg"), std::string::npos);
  EXPECT_EQ(ScratchDir::ReadFile(first), "sea pixels");
  EXPECT_EQ(ScratchDir::ReadFile(second), "other sea pixels");
  EXPECT_EQ(ScratchDir::ReadFile(Album("Holiday") + "/photo.alb"), first + "\r\n" + second + "\r\n");
}

TEST_F(ImportEndToEndTest, ImportingTwiceKeepsBothCopies) {
  ASSERT_EQ(Import({"--album", "Home", kUrls}).exit_code, 0);
  const ToolRun again = Import({"--album", "Home", "http://pictures.example/a/sea.jpg|"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, Album("Home") + "/Copy of sea.jpg\n");
  toolkit::TStringList photos;
  photos.SetText(ScratchDir::ReadFile(Album("Home") + "/photo.alb"));
  EXPECT_EQ(photos.Count(), 3);
}

TEST_F(ImportEndToEndTest, NewAlbumGetsItsFolderAndCatalogueLine) {
  const ToolRun run = Import({"--new-album", "Trip", "--all", kUrls});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  toolkit::TStringList albums;
  albums.SetText(ScratchDir::ReadFile(root_ + "workplace/Album.alb"));
  ASSERT_EQ(albums.Count(), 3);
  EXPECT_EQ(albums[2], Album("Trip") + "@$T" + root_ + "pagebk/PageBK09$E#T" + root_ +
                           "PageFM/pagefm01#E%T1clBackground%E");
  // --all ticks the GIF too.
  EXPECT_EQ(ScratchDir::ReadFile(Album("Trip") + "/anim.gif"), "gif bytes");
}

TEST_F(ImportEndToEndTest, RefusesUnknownAlbumsAndUnsafeNamesWithoutWriting) {
  const std::string catalogue = ScratchDir::ReadFile(root_ + "workplace/Album.alb");
  const ToolRun unknown = Import({"--album", "Nowhere", kUrls});
  EXPECT_NE(unknown.exit_code, 0);
  EXPECT_NE(unknown.err.find("Nowhere"), std::string::npos);
  const ToolRun unsafe = Import({"--new-album", "../x", kUrls});
  EXPECT_NE(unsafe.exit_code, 0);
  EXPECT_NE(unsafe.err.find("The album name is not valid, please rename."), std::string::npos);
  EXPECT_EQ(ScratchDir::ReadFile(root_ + "workplace/Album.alb"), catalogue);
  EXPECT_FALSE(std::filesystem::exists(root_ + "x"));
}

}  // namespace
}  // namespace snaphook
