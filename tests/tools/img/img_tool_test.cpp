// snaphook-img run as a separate process: its listings, messages and exit codes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_paths.h"

namespace snaphook {
namespace {

using testing::RunTool;
using testing::ScratchDir;

// Exit codes the tool must use: 1 when a file cannot be read or written, and 64, EX_USAGE in
// sysexits.h, for bad arguments.
constexpr int kFailure = 1;
constexpr int kUsage = 64;

// Each id is followed by padding to a column, so the spaces in these strings have to match the
// listing exactly.
TEST(ImgTool, FormatsListsTheRegistry) {
  const auto run = RunTool(SNAPHOOK_IMG_TOOL, {"formats"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("1    TIFF Bitmap"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("TGA;TARGA;VDA;ICB;VST;PIX"), std::string::npos);
  EXPECT_NE(run.out.find("14   JPEG2000 Code Stream"), std::string::npos);
}

TEST(ImgTool, UsageErrorsExplainThemselves) {
  // Each case pairs an argument list with a message expected in standard error, and every case
  // must exit with kUsage. Quality 0 and scale 3 lie just outside the accepted values.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"resize"}, "unknown command resize"},
      {{"info"}, "info needs at least one FILE"},
      {{"convert", "a.jpg"}, "convert needs IN and OUT"},
      {{"convert", "a.jpg", "b.png", "--quality", "0"}, "--quality takes a number from 1 to 100"},
      {{"convert", "a.jpg", "b.png", "--scale", "3"}, "--scale takes auto, 1, 2, 4 or 8"},
      {{"convert", "a.jpg", "b.png", "--scale", "auto"}, "--scale auto needs --width and --height"},
  };
  for (const auto& c : cases) {
    const auto run = RunTool(SNAPHOOK_IMG_TOOL, c.arguments);
    EXPECT_EQ(run.exit_code, kUsage) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(ImgTool, UnreadableAndUnwritableFilesFailWithAMessage) {
  ScratchDir dir;
  // missing.jpg is never created, so both info and convert have to fail to open it.
  const std::string missing = (dir / "missing.jpg").string();
  auto run = RunTool(SNAPHOOK_IMG_TOOL, {"info", missing});
  EXPECT_EQ(run.exit_code, kFailure);
  EXPECT_NE(run.err.find("Cannot open file " + missing), std::string::npos) << run.err;

  run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", missing, (dir / "out.bmp").string()});
  EXPECT_EQ(run.exit_code, kFailure);
  EXPECT_NE(run.err.find("Cannot open file " + missing), std::string::npos) << run.err;

  // The text file exists but matches no format. info must say it is not a picture, and convert
  // that it could not be read.
  const std::string text = dir.WriteFile("notes.txt", "no picture").string();
  run = RunTool(SNAPHOOK_IMG_TOOL, {"info", text});
  EXPECT_EQ(run.exit_code, kFailure);
  EXPECT_NE(run.err.find("not a picture"), std::string::npos) << run.err;

  run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", text, (dir / "out.bmp").string()});
  EXPECT_EQ(run.exit_code, kFailure);
  EXPECT_NE(run.err.find("could not be read"), std::string::npos) << run.err;

  // Read through the registry (nothing to decode), then saved to a read-only format.
  const std::string pix = dir.WriteFile("in.pix", "targa bytes").string();
  // The message must be about writing, not reading, and the exit code is still kFailure.
  run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", pix, (dir / "out.ico").string()});
  EXPECT_EQ(run.exit_code, kFailure);
  EXPECT_NE(run.err.find("could not be written"), std::string::npos) << run.err;
}

TEST(ImgTool, ConvertsAJpegWithScalingAndDescribesTheResult) {
  ScratchDir dir;
  const std::string input = testing::SharedTestData("libjpeg-turbo-testimages/testorig.jpg").string();
  auto run = RunTool(SNAPHOOK_IMG_TOOL, {"info", input});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("3 JPEG Bitmap"), std::string::npos) << run.out;
  // 227 x 149 is the fixture's size, and the later checks derive their expected sizes from it.
  EXPECT_NE(run.out.find("227 x 149"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("JpegColorSpace"), std::string::npos) << run.out;

  const std::string output = (dir / "half.jpg").string();
  run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", input, output, "--quality", "90", "--scale", "2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = RunTool(SNAPHOOK_IMG_TOOL, {"info", output});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Scale 2 rounds up: 227 / 2 = 113.5 gives 114 and 149 / 2 = 74.5 gives 75.
  EXPECT_NE(run.out.find("114 x 75"), std::string::npos) << run.out;

  // --scale auto picks the smallest scale that still covers the wanted size.
  const std::string quarter = (dir / "quarter.jpg").string();
  run = RunTool(SNAPHOOK_IMG_TOOL,
                {"convert", input, quarter, "--scale", "auto", "--width", "50", "--height", "30", "--progressive"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = RunTool(SNAPHOOK_IMG_TOOL, {"info", quarter});
  // Scale 4 gives 57 x 38 (56.75 and 37.25 rounded up), which still covers 50 x 30. Scale 8 would
  // give 29 x 19, which is too small.
  EXPECT_NE(run.out.find("57 x 38"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("JpegProgressive        yes"), std::string::npos) << run.out;
}

// A file-size limit makes every write past 1 KiB fail, as a full disk would.
testing::ToolRun ConvertWithFullDisk(const std::string& input, const std::string& output) {
  // With trap '' XFSZ the signal is ignored, so a write past the limit fails with an error instead
  // of killing the tool. ulimit -f 2 sets that limit. exec replaces the shell, so the exit code is
  // the tool's own. $0, $1 and $2 are the tool, the input and the output passed after the script.
  return RunTool("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" convert \"$1\" \"$2\"",
                             SNAPHOOK_IMG_TOOL, input, output});
}

TEST(ImgTool, AFailedConversionKeepsTheOldOutputAndLeavesNothingBehind) {
  ScratchDir dir;
  const std::string input = testing::SharedTestData("libjpeg-turbo-testimages/testorig.jpg").string();
  // kept.jpg holds 8 bytes that a successful conversion would replace.
  const std::filesystem::path kept = dir.WriteFile("kept.jpg", "previous");
  auto run = ConvertWithFullDisk(input, kept.string());
  EXPECT_EQ(run.exit_code, kFailure) << run.err;
  EXPECT_EQ(ScratchDir::ReadFile(kept), "previous");

  run = ConvertWithFullDisk(input, (dir / "new.jpg").string());
  EXPECT_EQ(run.exit_code, kFailure) << run.err;
  // The folder must hold only kept.jpg: no new.jpg and no partial or temporary file left by the
  // failed write.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"kept.jpg"});

  // Without the limit the same conversion replaces the output.
  run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", input, kept.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // More than 1024 bytes shows the write went past the size at which the limited runs failed.
  EXPECT_GT(std::filesystem::file_size(kept), 1024u);
}

// Samples of two binary PPMs of the same header (giftopnm's output) that
// differ by more than `tolerance`; -1 when the headers differ.
long DifferingSamples(const std::string& a, const std::string& b, int tolerance) {
  // The header is everything up to and including the first "255\n". It is found in a only, and b's
  // header is checked by comparing the same byte range.
  const size_t header = a.find("255\n");
  // Equal sizes are required too, so the loop can index b at a's positions.
  if (header == std::string::npos || a.size() != b.size() || a.compare(0, header + 4, b, 0, header + 4) != 0)
    return -1;
  long differing = 0;
  for (size_t i = header + 4; i < a.size(); ++i)
    differing += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))) > tolerance;
  return differing;
}

// GIF to GIF keeps the frame's description and its colours, within the
// quantizer's 5-bit precision at 16 colours; JPEG and GIF convert into each
// other.
TEST(ImgTool, ConvertsGifsAndKeepsTheirPixels) {
  ScratchDir dir;
  const std::string input = testing::FixturePath("gif/tiles-64x48-interlaced.gif").string();
  const std::string copy = (dir / "copy.gif").string();
  auto run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", input, copy});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto original = RunTool(SNAPHOOK_GIFTOPNM, {input});
  const auto converted = RunTool(SNAPHOOK_GIFTOPNM, {copy});
  ASSERT_EQ(converted.exit_code, 0) << converted.err;
  // Tolerance 7: 5-bit precision means steps of 8, so each sample may be off by up to 7.
  EXPECT_EQ(DifferingSamples(converted.out, original.out, 7), 0);
  run = RunTool(SNAPHOOK_IMG_TOOL, {"info", copy});
  EXPECT_NE(run.out.find("64 x 48"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("GifInterlaced          yes"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("GifTransparent         yes"), std::string::npos) << run.out;

  const std::string photo = (dir / "photo.gif").string();
  run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", testing::SharedTestData("libjpeg-turbo-testimages/testorig.jpg").string(), photo});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = RunTool(SNAPHOOK_IMG_TOOL, {"info", photo});
  EXPECT_NE(run.out.find("227 x 149"), std::string::npos) << run.out;
  // A photograph must be quantised to a full 256-entry colour map, the most a GIF holds.
  EXPECT_NE(run.out.find("ColorMapCount          256"), std::string::npos) << run.out;
  // Decoding with giftopnm checks that the written GIF is readable by another decoder.
  EXPECT_EQ(RunTool(SNAPHOOK_GIFTOPNM, {photo}).exit_code, 0);
  run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", photo, (dir / "back.jpg").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

// The pixel rows of a bottom-up BMP file with a 40-byte header and no colour table.
std::string PixelRowsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // 54 is the 14-byte file header plus the 40-byte info header; a file of 54 bytes or fewer yields
  // an empty string.
  return bytes.size() > 54 ? bytes.substr(54) : std::string();
}

TEST(ImgTool, ConvertsBmpToBmpAndJpegToBmp) {
  ScratchDir dir;
  const auto input = testing::SharedTestData("bmpsuite/g/rgb24.bmp");
  const std::string first = (dir / "first.bmp").string();
  const std::string second = (dir / "second.bmp").string();
  auto run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", input.string(), first});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", first, second});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // 24-bit rows are written as they were read: the same bytes after the headers.
  EXPECT_EQ(PixelRowsOf(first), PixelRowsOf(input));
  // The second generation must match too, so repeated BMP round trips do not drift.
  EXPECT_EQ(PixelRowsOf(second), PixelRowsOf(input));
  run = RunTool(SNAPHOOK_IMG_TOOL, {"info", second});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("5 Windows Bitmap"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("127 x 64"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("72 x 72 dpi"), std::string::npos) << run.out;

  const std::string from_jpeg = (dir / "from-jpeg.bmp").string();
  run = RunTool(SNAPHOOK_IMG_TOOL,
                {"convert", testing::SharedTestData("libjpeg-turbo-testimages/testorig.jpg").string(), from_jpeg});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = RunTool(SNAPHOOK_IMG_TOOL, {"info", from_jpeg});
  EXPECT_NE(run.out.find("227 x 149"), std::string::npos) << run.out;
}

// Every format this build reads and writes converts into every other one and
// keeps the picture's size.
TEST(ImgTool, ConvertsBetweenEveryReadableAndWritableFormat) {
  ScratchDir dir;
  const std::string photo = testing::SharedTestData("libjpeg-turbo-testimages/testorig.jpg").string();
  // Each format is written from the JPEG and then converted to all five, including itself: 25
  // conversions, each of which must keep 227 x 149.
  const char* const kExtensions[] = {"jpg", "gif", "png", "bmp", "tif"};
  for (const char* from : kExtensions) {
    const std::string source = (dir / (std::string("source.") + from)).string();
    auto run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", photo, source});
    ASSERT_EQ(run.exit_code, 0) << from << ": " << run.err;
    for (const char* to : kExtensions) {
      SCOPED_TRACE(std::string(from) + " to " + to);
      // Names join both extensions, e.g. jpg-to.png, so no conversion overwrites a source or an
      // earlier target.
      const std::string target = (dir / (std::string(from) + "-to." + to)).string();
      run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", source, target});
      EXPECT_EQ(run.exit_code, 0) << run.err;
      run = RunTool(SNAPHOOK_IMG_TOOL, {"info", target});
      EXPECT_NE(run.out.find("227 x 149"), std::string::npos) << run.out;
    }
  }
}

// WebP and AVIF come in through the format registry: converted to and from
// by extension, their quality set by --quality (a higher one costs bytes).
TEST(ImgTool, ConvertsWebpAndAvifAtTheQualityAsked) {
  ScratchDir dir;
  const std::string photo = testing::SharedTestData("libjpeg-turbo-testimages/testorig.jpg").string();
  for (const char* extension : {"webp", "avif"}) {
    SCOPED_TRACE(extension);
    // sizes[0] holds the file written at quality 20 and sizes[1] the file at 95, in the order of
    // the loop below.
    std::uintmax_t sizes[2] = {};
    int at = 0;
    for (const char* quality : {"20", "95"}) {
      const std::string target = (dir / (std::string("q") + quality + "." + extension)).string();
      auto run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", photo, target, "--quality", quality});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      sizes[at++] = std::filesystem::file_size(target);
      run = RunTool(SNAPHOOK_IMG_TOOL, {"info", target});
      EXPECT_NE(run.out.find("227 x 149"), std::string::npos) << run.out;
      // Converting back to PNG checks that the tool can read the file it has just written.
      const std::string back = (dir / (std::string("back-") + quality + ".png")).string();
      run = RunTool(SNAPHOOK_IMG_TOOL, {"convert", target, back});
      EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    // The lower quality must give a strictly smaller file, for each of the two formats.
    EXPECT_LT(sizes[0], sizes[1]);
  }
  const auto run = RunTool(SNAPHOOK_IMG_TOOL, {"formats"});
  EXPECT_NE(run.out.find("15   WebP Image"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("16   AV1 Image File Format"), std::string::npos) << run.out;
}

// A JPEG's Exif block: its fields and its thumbnail's size.
TEST(ImgTool, InfoPrintsTheExifFieldsAndTheThumbnailSize) {
  const auto run =
      RunTool(SNAPHOOK_IMG_TOOL, {"info", testing::SharedTestData("exif-samples/jpg/Canon_40D.jpg").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Each line is searched anywhere in the output, so field order is free, but the padding after
  // each name must match exactly.
  for (const char* line : {"Exif                   yes", "ExifModel              Canon EOS 40D",
                           "ExifExposureTime       0.00625", "ExifFNumber            7.1",
                           "ExifThumbnail          68 x 46"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

}  // namespace
}  // namespace snaphook
