// The Exif block of every JPEG of the Exif samples, read through the JPEG
// reader's follow-up with this codec's reader, against exiftool -n: every
// field, the thumbnail (exiftool's JPEG thumbnail decoded by djpeg, or the
// raw strip bytes of an uncompressed one), whether the file has Exif at all
// (XMP-only APP1 blocks have none), and the JFIF resolution rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/tiff/tifffilt.h"
#include "tests/imaging/io/tiff/tiff_test_support.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

namespace fs = std::filesystem;

// exiftool's value conversions that -n keeps (APEX values as seconds and
// f-numbers).
double Seconds(double apex) { return std::abs(apex) < 100 ? std::pow(2.0, -apex) : 0; }
// Checks what the codec reads from the Exif blocks of JPEG files against exiftool run with -n and
// -T, which print one tab-separated line of raw numbers, with "-" for a missing tag. Each Field
// pairs an exiftool tag with a lambda that renders the matching TIOParamsVals member, and both
// sides are brought to one form: zero, empty or absent become "-", numbers are printed with %.6g,
// and texts end at their first zero byte. Seconds and FNumber turn APEX values into the seconds
// and f-numbers exiftool reports: a shutter value of 6 is 2^-6 = 0.015625 s, and an aperture value
// of 4 is f/4. Loaded opens a file through the I/O component, and the other two tests check
// orientation against the upright picture and resolution against a hand-made Exif segment.
double FNumber(double apex) { return std::pow(2.0, apex / 2); }

// One compared column: the exiftool tag and how to render our value for it.
struct Field {
  const char* tag;  // exiftool's, with its group
  std::function<std::string(const TIOParamsVals&)> ours;
  // When true, exiftool's value goes through Normalised's number path, where it is parsed and
  // printed the way Real prints ours; TEXT entries set it to false.
  bool number = true;
};

std::string Text(const std::string& value) {
  // Cuts at the first zero byte and drops trailing spaces, so padded fixed-length fields compare
  // with exiftool's trimmed text; if nothing is left, the result is "-".
  std::string text = value.substr(0, value.find('\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "-" : text;
}
// Zero gives "-", and Normalised turns an exiftool "0" into "-" through Real, so an unset field
// and a stated 0 compare equal.
std::string Integer(int64_t value) { return value == 0 ? "-" : std::to_string(value); }
std::string Real(double value) {
  if (value == 0) return "-";
  char text[40];
  // %.6g keeps six significant digits: 1/60 prints 0.0166667, and 72 prints 72.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// TEXT takes a member name and marks the field as text; REAL takes a whole expression over p, so
// it can index arrays or convert APEX values.
#define TEXT(tag, field) {tag, [](const TIOParamsVals& p) { return Text(p.field); }, false}
#define INTEGER(tag, field) {tag, [](const TIOParamsVals& p) { return Integer(p.field); }}
#define REAL(tag, expression) {tag, [](const TIOParamsVals& p) { return Real(expression); }}

// The order here is the column order: the test asks exiftool for these tags in this order after
// -ExifByteOrder, so column i + 1 belongs to entry i. Tags with several values compare only their
// first one, index 0 on our side and the first number in Normalised.
const Field kFields[] = {
    TEXT("IFD0:ImageDescription", ExifImageDescription),
    TEXT("IFD0:Make", ExifMake),
    TEXT("IFD0:Model", ExifModel),
    INTEGER("IFD0:Orientation", ExifOrientation),
    REAL("IFD0:XResolution", p.ExifXResolution),
    REAL("IFD0:YResolution", p.ExifYResolution),
    INTEGER("IFD0:ResolutionUnit", ExifResolutionUnit),
    TEXT("IFD0:Software", ExifSoftware),
    TEXT("IFD0:ModifyDate", ExifDateTime),
    REAL("IFD0:WhitePoint", p.ExifWhitePoint(0)),
    REAL("IFD0:PrimaryChromaticities", p.ExifPrimaryChromaticities(0)),
    REAL("IFD0:YCbCrCoefficients", p.ExifYCbCrCoefficients(0)),
    INTEGER("IFD0:YCbCrPositioning", ExifYCbCrPositioning),
    REAL("IFD0:ReferenceBlackWhite", p.ExifReferenceBlackWhite(0)),
    TEXT("IFD0:Copyright", ExifCopyright),
    REAL("ExifIFD:ExposureTime", p.ExifExposureTime),
    REAL("ExifIFD:FNumber", p.ExifFNumber),
    INTEGER("ExifIFD:ExposureProgram", ExifExposureProgram),
    {"ExifIFD:ISO", [](const TIOParamsVals& p) { return Integer(p.ExifISOSpeedRatings(0)); }},
    TEXT("ExifIFD:ExifVersion", ExifVersion),
    TEXT("ExifIFD:DateTimeOriginal", ExifDateTimeOriginal),
    TEXT("ExifIFD:CreateDate", ExifDateTimeDigitized),
    REAL("ExifIFD:CompressedBitsPerPixel", p.ExifCompressedBitsPerPixel),
    REAL("ExifIFD:ShutterSpeedValue", p.ExifShutterSpeedValue == 0 ? 0 : Seconds(p.ExifShutterSpeedValue)),
    REAL("ExifIFD:ApertureValue", p.ExifApertureValue == 0 ? 0 : FNumber(p.ExifApertureValue)),
    REAL("ExifIFD:BrightnessValue", p.ExifBrightnessValue),
    REAL("ExifIFD:ExposureCompensation", p.ExifExposureBiasValue),
    REAL("ExifIFD:MaxApertureValue", p.ExifMaxApertureValue == 0 ? 0 : FNumber(p.ExifMaxApertureValue)),
    REAL("ExifIFD:SubjectDistance", p.ExifSubjectDistance),
    INTEGER("ExifIFD:MeteringMode", ExifMeteringMode),
    INTEGER("ExifIFD:LightSource", ExifLightSource),
    INTEGER("ExifIFD:Flash", ExifFlash),
    REAL("ExifIFD:FocalLength", p.ExifFocalLength),
    TEXT("ExifIFD:SubSecTime", ExifSubsecTime),
    TEXT("ExifIFD:SubSecTimeOriginal", ExifSubsecTimeOriginal),
    TEXT("ExifIFD:SubSecTimeDigitized", ExifSubsecTimeDigitized),
    TEXT("ExifIFD:FlashpixVersion", ExifFlashPixVersion),
    INTEGER("ExifIFD:ColorSpace", ExifColorSpace),
    INTEGER("ExifIFD:ExifImageWidth", ExifPixelXDimension),
    INTEGER("ExifIFD:ExifImageHeight", ExifPixelYDimension),
    TEXT("ExifIFD:RelatedSoundFile", ExifRelatedSoundFile),
    REAL("ExifIFD:FocalPlaneXResolution", p.ExifFocalPlaneXResolution),
    REAL("ExifIFD:FocalPlaneYResolution", p.ExifFocalPlaneYResolution),
    INTEGER("ExifIFD:FocalPlaneResolutionUnit", ExifFocalPlaneResolutionUnit),
    REAL("ExifIFD:ExposureIndex", p.ExifExposureIndex),
    INTEGER("ExifIFD:SensingMethod", ExifSensingMethod),
    INTEGER("ExifIFD:FileSource", ExifFileSource),
    INTEGER("ExifIFD:SceneType", ExifSceneType),
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> values;
  std::string value;
  std::istringstream in(line);
  while (std::getline(in, value, '\t')) values.push_back(value);
  return values;
}

// The first of several values ("0.3127 0.329" -> "0.3127"), numbers in the
// same short form as ours; texts as they are.
std::string Normalised(const std::string& value, bool number) {
  // Numbers end at the first space, keeping the first of several values; texts end at the first
  // newline.
  std::string first = value.substr(0, value.find(number ? ' ' : '\n'));
  while (!first.empty() && (first.back() == ' ' || first.back() == '\r')) first.pop_back();
  if (first.empty()) return "-";
  if (!number || first == "-") return first;
  // The value is parsed and printed through Real, so "72.0" and "72" both give "72", and "0" gives
  // "-".
  return Real(std::strtod(first.c_str(), nullptr));
}

std::string Exiftool(const std::vector<std::string>& arguments) {
  std::string command = SNAPHOOK_EXIFTOOL;
  // Each argument is wrapped in single quotes; stderr goes to /dev/null, so the result is standard
  // output only, and it is empty if popen fails.
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

// Loads a file in its constructor, so the parameters can be read as soon as the object exists.
struct Loaded {
  TIEBitmap bitmap;
  // Declared after bitmap, so it is destroyed first and never outlives the bitmap it is attached
  // to.
  VUdezaZeDE io;
  Loaded(const fs::path& file) {
    // The LZW hooks are installed before every load.
    InstallLzwHooks();
    io.SetAttachedIEBitmap(&bitmap);
    io.LoadFromFile(file.string());
  }
};

// The thumbnail exiftool sees: its JPEG thumbnail through djpeg, or an
// uncompressed RGB thumbnail's strip read from the file.
std::optional<Raster> ReferenceThumbnail(const fs::path& file, const ScratchDir& scratch) {
  // -b prints the thumbnail's raw bytes; empty output means there is no JPEG thumbnail.
  const std::string jpeg = Exiftool({"-b", "-ThumbnailImage", file.string()});
  if (!jpeg.empty()) {
    const fs::path path = scratch.WriteFile("thumbnail.jpg", jpeg);
    return RunReference(SNAPHOOK_DJPEG, {path.string()});
  }
  const std::vector<std::string> strip = SplitTabs(Exiftool(
      {"-n", "-T", "-IFD1:StripOffsets", "-IFD1:StripByteCounts", "-IFD1:ImageWidth", "-IFD1:ImageHeight", file.string()}));
  // Gives up when fewer than four columns come back, when the offset is missing ("-"), or when it
  // holds several values, one per strip.
  if (strip.size() < 4 || strip[0] == "-" || strip[0].find(' ') != std::string::npos) return std::nullopt;
  // exiftool states the offset in the JPEG file.
  const Bytes bytes = ReadBytes(file);
  const size_t offset = std::stoul(strip[0]);
  const size_t count = std::stoul(strip[1]);
  Raster raster;
  raster.width = std::stoi(strip[2]);
  raster.height = raster.rows = std::stoi(strip[3]);
  raster.channels = 3;
  // Only a single strip of 8-bit RGB is read: the byte count must be width x height x 3 and must
  // fit inside the file.
  if (offset + count > bytes.size() || count != static_cast<size_t>(raster.width * raster.height * 3)) return std::nullopt;
  raster.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                        bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
  return raster;
}

TEST(ExifOfJpegFiles, FieldsAndThumbnailsEqualExiftool) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(SharedTestData("exif-samples/jpg"))) {
    std::string extension = entry.path().extension().string();
    // Extensions are compared lower-cased, so .JPG and .JPEG are found too.
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (entry.is_regular_file() && (extension == ".jpg" || extension == ".jpeg")) files.push_back(entry.path());
  }
  // Sorted so the files run in the same order on every filesystem.
  std::sort(files.begin(), files.end());
  // The folder's file count, so any change in the samples shows up here.
  EXPECT_EQ(files.size(), 76u);
  ScratchDir scratch;
  // -ExifByteOrder is asked first as a presence flag, since exiftool prints "-" for it when the
  // file has no Exif.
  std::vector<std::string> arguments = {"-n", "-T", "-ExifByteOrder"};
  for (const Field& field : kFields) arguments.push_back(std::string("-") + field.tag);
  int with_exif = 0, jpeg_thumbnails = 0, raw_thumbnails = 0, without_exif = 0;
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, SharedTestData("")).generic_string();
    SCOPED_TRACE(name);
    Loaded loaded(file);
    const TIOParamsVals& params = loaded.io.Params();
    std::vector<std::string> tool_arguments = arguments;
    tool_arguments.push_back(file.string());
    std::string line = Exiftool(tool_arguments);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const std::vector<std::string> values = SplitTabs(line);
    // There must be one column per field plus the byte-order column; any other count means the
    // line cannot be paired with kFields.
    ASSERT_EQ(values.size(), std::size(kFields) + 1) << line;
    const bool has_ifd0 = values[0] != "-";
    EXPECT_EQ(params.ExifHasData, has_ifd0);
    if (!has_ifd0) {
      ++without_exif;
      continue;
    }
    ++with_exif;
    for (size_t i = 0; i < std::size(kFields); ++i) {
      EXPECT_EQ(kFields[i].ours(params), Normalised(values[i + 1], kFields[i].number)) << kFields[i].tag;
    }
    const std::optional<Raster> thumbnail = ReferenceThumbnail(file, scratch);
    if (thumbnail) {
      ASSERT_TRUE(params.ExifThumbnail);
      EXPECT_EQ(CompareRasters(*thumbnail, RasterOf(*params.ExifThumbnail)), "");
      // A three-channel thumbnail for which exiftool gives no JPEG thumbnail came from the raw
      // strip; the rest are counted as JPEG thumbnails.
      ++(thumbnail->channels == 3 && Exiftool({"-b", "-ThumbnailImage", file.string()}).empty() ? raw_thumbnails
                                                                                               : jpeg_thumbnails);
    }
  }
  std::printf("Exif: %d files with, %d without; %d JPEG thumbnails, %d uncompressed\n", with_exif, without_exif,
              jpeg_thumbnails, raw_thumbnails);
  // The samples hold exactly two uncompressed thumbnails.
  EXPECT_EQ(raw_thumbnails, 2);
}

// Mean absolute difference over the samples of a; the callers check that the sizes match first.
double MeanDifference(const Raster& a, const Raster& b) {
  double sum = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) sum += std::abs(int(a.samples[i]) - int(b.samples[i]));
  return sum / double(a.samples.size());
}

// Each file of the set stores one picture as its orientation tag says; put
// upright with the orientation's transform, all eight show the picture of
// orientation 1, up to JPEG noise (the swapped transforms of 5 and 7 are
// more than 60 grey levels off on average).
TEST(ExifOfJpegFiles, TheOrientationSetComesUprightWithItsTransforms) {
  for (const char* kind : {"landscape", "portrait"}) {
    auto path = [&](int orientation) {
      return SharedTestData(std::string("exif-samples/jpg/orientation/") + kind + "_" + std::to_string(orientation) +
                            ".jpg");
    };
    // Orientation 1, decoded as is, is the reference for all eight files.
    Loaded upright(path(1));
    const Raster expected = RasterOf(upright.bitmap);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(orientation));
      Loaded loaded(path(orientation));
      EXPECT_TRUE(loaded.io.Params().ExifHasData);
      ASSERT_EQ(loaded.io.Params().ExifOrientation, orientation);
      // Turns the bitmap upright in place, so the raster read next is the upright picture; the
      // size asserts below check that width and height come back to the reference's.
      ApplyTiffOrientation(loaded.bitmap, nullptr, orientation);
      const Raster shown = RasterOf(loaded.bitmap);
      // Sizes are asserted before MeanDifference, which indexes both rasters by the first one's
      // sample count.
      ASSERT_EQ(shown.width, expected.width);
      ASSERT_EQ(shown.height, expected.height);
      EXPECT_LT(MeanDifference(expected, shown), 20);
    }
  }
}

// An Exif block of one directory stating the resolution (none when unit is
// 0), little-endian.
std::string ExifBlock(uint32_t x, uint32_t y, uint16_t unit) {
  // Little-endian TIFF header: "II", 42, and the first directory at offset 8.
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t v) { tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  // Without a unit the directory still holds one entry, an orientation of 1, so the block carries
  // Exif data but no resolution.
  const uint16_t count = unit ? 3 : 1;
  u16(count);
  // The rationals follow the directory: 8 header bytes, 2 count bytes, 12 bytes per entry and 4
  // for the next-directory offset, 50 when there are three entries.
  const uint32_t values = 8 + 2 + 12u * count + 4;
  if (unit) {
    // Tags 282 and 283 are rationals (type 5) whose values sit at offsets 50 and 58; tag 296 is a
    // short stored in the entry itself.
    u16(282), u16(5), u32(1), u32(values);
    u16(283), u16(5), u32(1), u32(values + 8);
    u16(296), u16(3), u32(1), u32(unit);
  } else {
    u16(274), u16(3), u32(1), u32(1);
  }
  // A next-directory offset of 0 ends the chain.
  u32(0);
  // Each resolution is written as its value over 1.
  if (unit) u32(x), u32(1), u32(y), u32(1);
  std::string block = std::string("Exif\0\0", 6) + std::string(tiff.begin(), tiff.end());
  const size_t length = block.size() + 2;
  // The APP1 marker comes first, then a big-endian length that counts its own two bytes but not
  // the marker: with three entries the TIFF part is 66 bytes, the block 72, and the length 74.
  return std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + block;
}

// cjpeg writes a JFIF density of 1 x 1 (an aspect ratio only): a stated Exif
// resolution replaces it, converted from centimetres; none leaves it.
TEST(ExifOfJpegFiles, ExifResolutionReplacesAnAspectOnlyJfifDensity) {
  ScratchDir scratch;
  std::string ppm = "P6\n8 8\n255\n" + std::string(8 * 8 * 3, '\x80');
  const fs::path source = scratch.WriteFile("grey.ppm", ppm);
  const fs::path jpeg = scratch / "grey.jpg";
  ASSERT_EQ(std::system((std::string(SNAPHOOK_CJPEG) + " -outfile '" + jpeg.string() + "' '" + source.string() + "'").c_str()), 0);
  const Bytes plain = ReadBytes(jpeg);
  // After SOI and the JFIF APP0 segment.
  const size_t app0_end = 4 + (size_t(plain[4]) << 8 | plain[5]);
  struct Case {
    uint32_t x, y;
    uint16_t unit;
    int dpi_x, dpi_y;
  };
  // 72 per inch gives 72 dpi; 28 per centimetre gives 28 x 2.54 = 71.12, read as 71; no resolution
  // keeps cjpeg's 1 x 1.
  for (const Case c : {Case{72, 72, 2, 72, 72}, Case{28, 28, 3, 71, 71}, Case{0, 0, 0, 1, 1}}) {
    // The Exif segment goes right after APP0, before the rest of cjpeg's file.
    std::string file(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(app0_end));
    file += ExifBlock(c.x, c.y, c.unit);
    file.append(plain.begin() + static_cast<std::ptrdiff_t>(app0_end), plain.end());
    // Each case overwrites the same scratch file, which Loaded reads at once.
    Loaded loaded(scratch.WriteFile("exif.jpg", file));
    EXPECT_FALSE(loaded.io.Aborted);
    EXPECT_TRUE(loaded.io.Params().ExifHasData);
    EXPECT_EQ(loaded.io.Params().DpiX, c.dpi_x) << c.unit;
    EXPECT_EQ(loaded.io.Params().DpiY, c.dpi_y) << c.unit;
  }
}

}  // namespace
}  // namespace snaphook::testing
