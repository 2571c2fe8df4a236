// Metafile import through the component: the size rules (and the faults in
// them: no division by a native side of 0, 64-bit arithmetic, no empty
// picture reported as success), the type taken from the content, the
// background, corrupt files, and imports on worker threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/view/ieview.h"
#include "platform/toolkit/exceptions.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook {
namespace {

namespace fs = std::filesystem;
using testing::FixturePath;
using testing::ScratchDir;

std::string Fixture(const std::string& name) { return FixturePath("metafile/" + name).string(); }

struct Import {
  TIEBitmap bitmap;
  VUdezaZeDE io;
  int finished = 0;
  Import() {
    SetScreenDpi(96, 96);
    io.SetAttachedIEBitmap(&bitmap);
    io.OnFinishWork = [this](toolkit::TObject*) { ++finished; };
  }
  toolkit::TColor At(int x, int y) {
    const TIEColorTriple c = bitmap.GetPixelRGB(x, y);
    return toolkit::RGB(c.r, c.g, c.b);
  }
};

// The sizes ImportMetafile makes of the 240 x 192 twins and the 5000 x 2500
// frame (bitmap sizes: one pixel less each way than the computed size).
TEST(ImportMetafile, SizeTable) {
  struct Case {
    const char* file;
    int width, height;
    int expected_width, expected_height;
  };
  const Case cases[] = {
      {"twins.emf", -1, -1, 239, 191},        // native size
      {"twins.wmf", -1, 300, 374, 299},       // 300 x 240 / 192 = 375 wide
      {"twins.wmf", 480, -1, 479, 383},       // 480 x 192 / 240 = 384 high
      {"twins.emf", 100, 50, 99, 49},         // as asked, aspect ignored
      {"big.emf", -1, -1, 2799, 1399},        // 5000 x 2500 capped to 2800 x 1400
      {"twins.wmf", 9000, 3000, 2799, 932},   // 3000 x 2800 / 9000 = 933
      {"twins.wmf", 2, 2, 1, 1},              // the smallest picture there is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
    Import im;
    im.io.ImportMetafile(Fixture(c.file), c.width, c.height);
    EXPECT_FALSE(im.io.Aborted);
    EXPECT_EQ(im.finished, 1);
    EXPECT_EQ(im.bitmap.Width(), c.expected_width);
    EXPECT_EQ(im.bitmap.Height(), c.expected_height);
    EXPECT_EQ(im.bitmap.PixelLayout(), ieplRGB24);
    EXPECT_EQ(im.io.Params().Width, c.expected_width);
    EXPECT_EQ(im.io.Params().Height, c.expected_height);
    EXPECT_EQ(im.io.Params().DpiX, 96);
    EXPECT_EQ(im.io.Params().BitsPerSample, 8);
    EXPECT_EQ(im.io.Params().SamplesPerPixel, 3);
  }
}

// Sizes that make no picture: nothing happens for a 0 argument; every
// other case sets Aborted, never divides by zero, never reports an empty
// bitmap as a success.
TEST(ImportMetafile, SizesWithoutAPicture) {
  struct Case {
    const char* file;
    int width, height;
    bool aborted;
  };
  const Case cases[] = {
      {"twins.wmf", 0, 100, false},        // does nothing
      {"twins.wmf", 100, 0, false},
      {"zero_frame.emf", -1, 300, true},   // a native side of 0: no aspect ratio
      {"zero_frame.emf", 300, -1, true},
      {"zero_frame.emf", 50, 50, true},    // and no picture at all
      {"twins.wmf", 1, 100, true},         // a bitmap 0 pixels wide
      {"twins.wmf", 1, 5000, true},        // capped: 0 x 2800, then -1 x 2799
      {"twins.wmf", -1, 1, true},          // 1 x 240 / 192 = 1 wide: 0 x 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
    Import im;
    im.bitmap.Allocate(7, 5, ieplRGB24);
    im.io.ImportMetafile(Fixture(c.file), c.width, c.height);
    EXPECT_EQ(im.io.Aborted, c.aborted);
    EXPECT_EQ(im.finished, 1);
    EXPECT_EQ(im.bitmap.Width(), 7);  // untouched
  }
}

TEST(ImportMetafile, LargeArgumentsAreComputedIn64Bits) {
  Import im;
  // 2'000'000'000 x 240 overflows 32 bits; the result is capped all the same.
  im.io.ImportMetafile(Fixture("twins.wmf"), 2000000000, -1);
  EXPECT_FALSE(im.io.Aborted);
  EXPECT_EQ(im.bitmap.Width(), 2799);
  EXPECT_EQ(im.bitmap.Height(), 2239);
}

TEST(ImportMetafile, ThePixelBudgetRefusesLargerRenders) {
  Import im;
  im.io.PixelBudget = 100 * 100;
  im.io.ImportMetafile(Fixture("twins.wmf"), 101, 101);
  EXPECT_FALSE(im.io.Aborted);
  im.io.ImportMetafile(Fixture("twins.wmf"), 102, 101);
  EXPECT_TRUE(im.io.Aborted);
  EXPECT_EQ(im.bitmap.Width(), 100);
}

TEST(ImportMetafile, TheFileTypeComesFromTheContent) {
  ScratchDir dir;
  const fs::path emf_named_wmf = dir / "drawing.wmf";
  fs::copy_file(Fixture("twins.emf"), emf_named_wmf);
  Import im;
  im.io.LoadFromFile(emf_named_wmf.string());
  EXPECT_FALSE(im.io.Aborted);
  EXPECT_EQ(im.io.Params().FileType, ioftEMF);
  EXPECT_EQ(im.io.Params().FileName, emf_named_wmf.string());
  im.io.LoadFromFileAs(Fixture("twins.wmf"), ioftEMF);
  EXPECT_EQ(im.io.Params().FileType, ioftWMF);
  EXPECT_EQ(im.bitmap.Width(), 239);
}

TEST(ImportMetafile, LoadFromFileRendersAtNativeSizeOverTheBackground) {
  Import im;
  im.io.SetBackground(toolkit::RGB(10, 20, 30));
  im.io.LoadFromFile(Fixture("world.emf"));
  ASSERT_FALSE(im.io.Aborted);
  EXPECT_EQ(im.bitmap.Width(), 239);
  EXPECT_EQ(im.bitmap.Height(), 191);
  EXPECT_EQ(im.At(230, 180), toolkit::RGB(10, 20, 30));  // nothing drawn there
  EXPECT_EQ(im.At(50, 30), toolkit::RGB(255, 0, 0));    // the scaled rectangle
}

TEST(ImportMetafile, BadFilesSetAbortedWithoutRaising) {
  ScratchDir dir;
  const fs::path not_metafile = dir.WriteFile("a.emf", "metafile");
  const fs::path plain_without_size = Fixture("plain_no_extent.wmf");
  for (const fs::path& file : {not_metafile, plain_without_size}) {
    Import im;
    EXPECT_NO_THROW(im.io.LoadFromFile(file.string()));
    EXPECT_TRUE(im.io.Aborted) << file;
  }
  // A corrupt record stops playback: what was drawn stays, flagged.
  Import cut;
  cut.io.ImportMetafile(Fixture("bad/truncated-two-thirds.emf"), -1, -1);
  EXPECT_TRUE(cut.io.Aborted);
  EXPECT_EQ(cut.bitmap.Width(), 239);
  EXPECT_EQ(cut.At(40, 30), toolkit::RGB(255, 0, 0));
}

TEST(ImportMetafile, AMissingFileRaisesAfterFinishWork) {
  Import im;
  EXPECT_THROW(im.io.ImportMetafile("/no/such/file.emf", -1, -1), toolkit::EFOpenError);
  EXPECT_EQ(im.finished, 1);
  EXPECT_FALSE(im.io.Aborted);
}

// Imports on worker threads share nothing: several at once give the same
// picture as one on the calling thread.
TEST(ImportMetafile, AsynchronousImportsRunSideBySide) {
  Import reference;
  reference.io.ImportMetafile(Fixture("twins.emf"), 300, -1);
  constexpr int kImports = 4;
  std::atomic<int> done{0};
  {
    Import imports[kImports];
    for (Import& im : imports) {
      im.io.AsyncMode = true;
      im.io.OnFinishWork = [&done](toolkit::TObject*) { ++done; };
      im.io.ImportMetafile(Fixture("twins.emf"), 300, -1);
    }
    // OnFinishWork comes once the picture is complete.
    for (int i = 0; i < 2000 && done.load() < kImports; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(done.load(), kImports);
    for (Import& im : imports) {
      ASSERT_EQ(im.bitmap.Width(), reference.bitmap.Width());
      for (int y = 0; y < im.bitmap.Height(); y += 7) {
        for (int x = 0; x < im.bitmap.Width(); x += 7) ASSERT_EQ(im.At(x, y), reference.At(x, y));
      }
    }
  }
}

}  // namespace
}  // namespace snaphook
