// Every frame of every GIF of four public suites, decoded through the I/O
// component and by netpbm's giftopnm, which like our reader decodes one
// frame alone at its own size (-image=N) and gives its transparency apart
// (-alphaout). Each file is in one of these classes:
//   match    - giftopnm decodes it and our colours and mask are the same;
//   widened  - giftopnm refuses only because a frame lies outside the
//              logical screen, which our reader does not look at: it decodes
//              a copy whose screen covers every frame, and that must match;
//   decided  - giftopnm refuses the file, and our reader decodes it by a
//              rule of its own; checked against the suite's own expected
//              pixels where it has them;
//   refused  - neither decodes it: the load sets Aborted, leaves the picture
//              alone and does not crash (the suite runs under the sanitizers).
// Files not listed below must match.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/storage/iebitmap.h"
#include "tests/imaging/io/gif/gif_test_support.h"
#include "tests/imaging/io/gif/giftopnm_reference.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

enum class Class { kMatch, kWidened, kDecided, kRefused };

struct Listed {
  Class expected;
  const char* why;
  // For decided files: the suite's expected RGBA of frame 0 (a file of the
  // suite's folder), or empty when the suite has none.
  const char* rgba = "";
  // Frames from this one on are refused by our reader (-1: none).
  int refused_from = -1;
  // giftopnm writes the wanted frame whole, then fails on a later one.
  bool reference_fails_later = false;
  // giftopnm keeps the transparent index of an earlier frame's control
  // extension when a later one clears its transparency flag; the masks of
  // frames after the first are not compared.
  bool first_mask_only = false;
};

// Keyed by the path below the shared test data folder.
const std::map<std::string, Listed> kListed = {
    // Frames outside the logical screen.
    {"gif-peterdn-suite/gifs/animated_transparent_loop_frames_out_of_bounds.gif",
     {Class::kWidened, "frames reach past the screen"}},
    {"gif-pygif-suite/image-outside-bg.gif", {Class::kWidened, "the frame lies outside the screen"}},
    {"gif-pygif-suite/image-overlap-bg.gif", {Class::kWidened, "the frame overlaps the screen's edge"}},
    {"image-rs-tests/images/gif/anim/oob.gif", {Class::kWidened, "the frame reaches past the screen"}},
    {"image-rs-tests/images/gif/simple/issue_1455_oversized.gif", {Class::kWidened, "the frame is larger than the screen"}},
    // Broken or odd after the first frame.
    {"pillow-tests/gif/decompression_bomb_extents.gif",
     {Class::kWidened, "frame 1 lies at 65535, 65535, far outside the screen"}},
    {"pillow-tests/gif/no_palette_after_rgb.gif",
     {.expected = Class::kMatch, .why = "frames 1 and 2 have no colour table", .refused_from = 1,
      .reference_fails_later = true}},
    {"pillow-tests/gif/dispose_bgnd_rgba.gif",
     {.expected = Class::kMatch, .why = "a later control extension clears the transparency", .first_mask_only = true}},
    // Decided by rules of our own.
    {"gif-pygif-suite/invalid-colors.gif", {Class::kDecided, "indexes beyond the colour table show black"}},
    {"gif-pygif-suite/invalid-transparent.gif",
     {.expected = Class::kDecided, .why = "a transparent index beyond the table marks no pixel",
      .rgba = "four-colors.rgba"}},
    // Refused by both.
    {"gif-pygif-suite/image-zero-height.gif", {Class::kRefused, "a frame of height 0"}},
    {"gif-pygif-suite/image-zero-size.gif", {Class::kRefused, "a frame of 0 x 0"}},
    {"gif-pygif-suite/image-zero-width.gif", {Class::kRefused, "a frame of width 0"}},
    {"gif-pygif-suite/invalid-code.gif", {Class::kRefused, "an LZW code beyond the table"}},
    {"gif-pygif-suite/max-size.gif", {Class::kRefused, "a 65535 x 65535 screen without an image"}},
    {"gif-pygif-suite/no-data.gif", {Class::kRefused, "no image at all"}},
    {"gif-pygif-suite/overflow-codes.gif", {Class::kRefused, "LZW code size 12"}},
    {"gif-pygif-suite/overflow-codes-max.gif", {Class::kRefused, "LZW code size 255"}},
    {"gif-pygif-suite/zero-height.gif", {Class::kRefused, "no image (screen of height 0)"}},
    {"gif-pygif-suite/zero-size.gif", {Class::kRefused, "no image (screen of 0 x 0)"}},
    {"gif-pygif-suite/zero-width.gif", {Class::kRefused, "no image (screen of width 0)"}},
    {"pillow-tests/gif/decompression_bomb.gif", {Class::kRefused, "65535 x 1321 declared over 44 bytes"}},
    {"pillow-tests/gif/no_palette.gif", {Class::kRefused, "no colour table"}},
    {"pillow-tests/gif/zero_width.gif", {Class::kRefused, "a frame of width 0"}},
};

const char* const kSuites[] = {"gif-pygif-suite", "gif-peterdn-suite/gifs", "pillow-tests/gif",
                               "image-rs-tests/images/gif"};

std::vector<fs::path> GifsOf(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".gif") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// A copy whose logical screen covers every frame: the screen widened to
// 65535 x 65535 and each frame moved to its top-left corner. Pixels do not
// depend on either, as each frame is decoded alone.
fs::path WithWidenedScreen(const fs::path& file, const ScratchDir& scratch) {
  std::string bytes = ScratchDir::ReadFile(file);
  auto byte = [&](size_t at) { return at < bytes.size() ? uint8_t(bytes[at]) : uint8_t{0}; };
  auto skip_table = [&](size_t at, uint8_t packed) { return at + ((packed & 0x80) ? 3u << ((packed & 7) + 1) : 0u); };
  auto skip_sub_blocks = [&](size_t at) {
    while (at < bytes.size() && byte(at) != 0) at += 1 + byte(at);
    return at + 1;
  };
  for (size_t i = 6; i < 10 && i < bytes.size(); ++i) bytes[i] = '\xFF';
  size_t at = skip_table(13, byte(10));
  while (at < bytes.size() && byte(at) != 0x3B) {
    if (byte(at) == 0x21) {
      at = skip_sub_blocks(at + 2);
    } else if (byte(at) == 0x2C && at + 10 <= bytes.size()) {
      std::fill(bytes.begin() + long(at) + 1, bytes.begin() + long(at) + 5, '\0');
      at = skip_sub_blocks(skip_table(at + 10, byte(at + 9)) + 1);
    } else {
      ++at;
    }
  }
  return scratch.WriteFile("widened.gif", bytes);
}

struct Ours {
  bool aborted = true;
  int frames = 0;
  Raster picture;
  Bytes alpha;  // one byte per pixel
};

Ours Decode(const fs::path& file, int frame) {
  Ours ours;
  TIEBitmap bitmap;
  VUdezaZeDE io;
  io.SetAttachedIEBitmap(&bitmap);
  io.Params().GifFrameIndex = frame;
  ours.frames = io.LoadGifFile(file.string());
  ours.aborted = io.Aborted;
  if (ours.aborted || bitmap.Width() == 0) return ours;
  ours.picture.width = bitmap.Width();
  ours.picture.height = bitmap.Height();
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TIEColorTriple c = bitmap.GetPixelRGB(x, y);
      ours.picture.rgb.insert(ours.picture.rgb.end(), {c.r, c.g, c.b});
      ours.alpha.push_back(bitmap.HasAlphaChannel() ? bitmap.AlphaChannel()->RowPointer(y)[x] : 255);
    }
  }
  return ours;
}

// Empty when ours equals giftopnm's decoding, else what differs.
std::string Compare(const Ours& ours, const Reference& reference, bool compare_mask) {
  if (ours.aborted) return "we refused: giftopnm decodes it";
  const Raster& theirs = reference.picture;
  if (ours.picture.width != theirs.width || ours.picture.height != theirs.height) return "sizes differ";
  for (size_t i = 0; i < theirs.rgb.size(); ++i)
    if (ours.picture.rgb[i] != theirs.rgb[i]) return "colours differ at pixel " + std::to_string(i / 3);
  for (size_t i = 0; compare_mask && i < ours.alpha.size(); ++i) {
    const uint8_t expected = reference.alpha.rgb.empty() ? 255 : reference.alpha.rgb[3 * i];
    if (ours.alpha[i] != expected) return "alpha differs at pixel " + std::to_string(i);
  }
  return {};
}

// The suite's RGBA file holds the frame composed on a screen of the frame's
// size here; a transparent pixel may hold any colour.
std::string CompareWithRgba(const Ours& ours, const fs::path& rgba_file) {
  const std::string rgba = ScratchDir::ReadFile(rgba_file);
  if (rgba.size() != ours.alpha.size() * 4) return "the expected pixels have another size";
  for (size_t i = 0; i < ours.alpha.size(); ++i) {
    const auto* want = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * i;
    if (ours.alpha[i] != want[3]) return "alpha differs at pixel " + std::to_string(i);
    if (want[3] != 0 && !std::equal(want, want + 3, ours.picture.rgb.begin() + long(3 * i)))
      return "colours differ at pixel " + std::to_string(i);
  }
  return {};
}

std::string CheckDecided(const Ours& ours, const fs::path& suite_folder, const Listed& listed) {
  if (ours.aborted) return "we refused it";
  if (*listed.rgba) return CompareWithRgba(ours, suite_folder / listed.rgba);
  // invalid-colors: one pixel of index 2 under a table of two entries.
  return std::all_of(ours.picture.rgb.begin(), ours.picture.rgb.end(), [](uint8_t v) { return v == 0; })
             ? std::string()
             : "pixels beyond the table are not black";
}

struct Tally {
  int files = 0;
  std::map<Class, int> by_class;
};

TEST(GifConformance, EveryFrameOfTheSharedSuites) {
  InstallLzwHooks();
  ScratchDir scratch;
  const fs::path root = SharedDir() / "testdata";
  std::map<std::string, Tally> tallies;
  for (const char* suite : kSuites) {
    for (const fs::path& file : GifsOf(root / suite)) {
      const std::string name = fs::relative(file, root).string();
      SCOPED_TRACE(name);
      const auto listed = kListed.find(name);
      const Class expected = listed == kListed.end() ? Class::kMatch : listed->second.expected;
      Tally& tally = tallies[suite];
      ++tally.files;
      ++tally.by_class[expected];

      const Ours first = Decode(file, 0);
      if (expected == Class::kRefused) {
        EXPECT_TRUE(first.aborted);
        EXPECT_EQ(first.picture.width, 0);
        EXPECT_FALSE(RunGiftopnm(file, 0, scratch).ok) << "giftopnm decodes it";
        continue;
      }
      if (expected == Class::kDecided) {
        EXPECT_FALSE(RunGiftopnm(file, 0, scratch).ok) << "giftopnm decodes it";
        EXPECT_EQ(CheckDecided(first, file.parent_path(), listed->second), "");
        continue;
      }
      const Listed rules = listed == kListed.end() ? Listed{Class::kMatch, ""} : listed->second;
      const fs::path reference_file = expected == Class::kWidened ? WithWidenedScreen(file, scratch) : file;
      if (expected == Class::kWidened) {
        EXPECT_FALSE(RunGiftopnm(file, 0, scratch).ok) << "giftopnm decodes it";
      }
      for (int frame = 0; frame < std::max(first.frames, 1); ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Ours ours = frame == 0 ? first : Decode(file, frame);
        if (rules.refused_from >= 0 && frame >= rules.refused_from) {
          EXPECT_TRUE(ours.aborted);
          continue;
        }
        const Reference reference = RunGiftopnm(reference_file, frame, scratch, rules.reference_fails_later);
        ASSERT_TRUE(reference.ok) << reference.error;
        EXPECT_EQ(Compare(ours, reference, frame == 0 || !rules.first_mask_only), "");
      }
    }
  }
  for (const auto& [suite, tally] : tallies) {
    std::printf("%-28s %3d files: %3d match, %d match with a widened screen, %d decided, %d refused\n",
                suite.c_str(),
                tally.files, tally.by_class.count(Class::kMatch) ? tally.by_class.at(Class::kMatch) : 0,
                tally.by_class.count(Class::kWidened) ? tally.by_class.at(Class::kWidened) : 0,
                tally.by_class.count(Class::kDecided) ? tally.by_class.at(Class::kDecided) : 0,
                tally.by_class.count(Class::kRefused) ? tally.by_class.at(Class::kRefused) : 0);
  }
}

}  // namespace
}  // namespace snaphook::testing
