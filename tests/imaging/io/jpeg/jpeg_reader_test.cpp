// The JPEG reader: where a file may start, what it says about the file, how
// it scales, which markers it keeps and what it keeps of a damaged file.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/imaging/io/jpeg/jpeg_test_support.h"

namespace snaphook::testing {
namespace {

// The baseline colour fixture, 256x192, used by most cases below.
constexpr const char* kColour = "colour-256x192.jpg";

// The junk is spaces (0x20) placed before SOI. Up to 99 bytes still load and give the same row 100
// as the clean file, while 100 bytes are refused. Whatever the answer, the probe must leave the
// stream at position 0.
TEST(JpegReader, FindsTheStartAfterUpToNinetyNineBytesOfJunk) {
  const Bytes clean = JpegFixture(kColour);
  const Decoded reference = DecodeJpeg(clean);
  ASSERT_FALSE(reference.aborted);
  struct Case {
    size_t junk;
    bool loads;
  };
  for (const Case& c : {Case{0, true}, Case{50, true}, Case{99, true}, Case{100, false}}) {
    SCOPED_TRACE("junk " + std::to_string(c.junk));
    Bytes file(c.junk, 0x20);
    file.insert(file.end(), clean.begin(), clean.end());
    auto stream = StreamOf(file);
    EXPECT_EQ(JpegProbe(*stream), c.loads);
    EXPECT_EQ(stream->Position(), 0);
    const Decoded decoded = DecodeJpeg(file);
    EXPECT_EQ(decoded.aborted, !c.loads);
    if (c.loads) {
      EXPECT_EQ(RowBytesOf(*decoded.bitmap, 100), RowBytesOf(*reference.bitmap, 100));
    } else {
      // A refused file leaves the bitmap unallocated, at width 0.
      EXPECT_EQ(decoded.bitmap->Width(), 0);
    }
  }
}

// The returned offset counts from the start of the stream, not from where the search began.
// Starting at 4 finds SOI at 10 and puts the position back to 4. Starting at 11 begins inside the
// SOI, so nothing is found. A lone two-byte SOI with nothing after it is not accepted as a start.
TEST(JpegReader, ProbeStartsAtTheStreamPosition) {
  Bytes file(10, 0);
  const Bytes clean = JpegFixture(kColour);
  file.insert(file.end(), clean.begin(), clean.end());
  auto stream = StreamOf(file);
  stream->SetPosition(4);
  EXPECT_EQ(JpegFindStart(*stream), 10);
  EXPECT_EQ(stream->Position(), 4);
  stream->SetPosition(11);
  EXPECT_EQ(JpegFindStart(*stream), -1);
  EXPECT_EQ(JpegFindStart(*StreamOf({0xFF, 0xD8})), -1);
}

// The bitmap is RGB24 with three equal bytes per pixel, while the params still describe the file
// itself: one 8-bit sample, grey colour space.
TEST(JpegReader, GreyFilesLoadAsRgbWithEqualSamples) {
  const Decoded decoded = DecodeJpeg(JpegFixture("gray-64x48.jpg"));
  ASSERT_FALSE(decoded.aborted);
  TIEBitmap& bitmap = *decoded.bitmap;
  EXPECT_EQ(bitmap.PixelLayout(), ieplRGB24);
  EXPECT_EQ(bitmap.Width(), 64);
  EXPECT_EQ(bitmap.Height(), 48);
  EXPECT_EQ(decoded.params->SamplesPerPixel, 1);
  EXPECT_EQ(decoded.params->BitsPerSample, 8);
  EXPECT_EQ(decoded.params->JpegColorSpace, ijcGray);
  // Every pixel is checked, so a single channel that drifts anywhere in the picture fails the
  // test.
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      ASSERT_EQ(row[3 * x], row[3 * x + 1]) << x << "," << y;
      ASSERT_EQ(row[3 * x], row[3 * x + 2]) << x << "," << y;
    }
  }
  // A smooth ramp survives quality 85 within a few levels.
  EXPECT_NEAR(bitmap.RowPointer(10)[3 * 20], (4 * 20 + 10) % 256, 6);
}

// The progressive fixture must report the same geometry as the baseline one, with the progressive
// flag set and no warnings.
TEST(JpegReader, DescribesAColourFile) {
  const Decoded decoded = DecodeJpeg(JpegFixture("colour-progressive-256x192.jpg"));
  ASSERT_FALSE(decoded.aborted);
  const TIOParamsVals& params = *decoded.params;
  EXPECT_EQ(params.Width, 256);
  EXPECT_EQ(params.Height, 192);
  EXPECT_EQ(params.JpegSourceWidth, 256);
  EXPECT_EQ(params.JpegSourceHeight, 192);
  EXPECT_EQ(params.JpegColorSpace, ijcYCbCr);
  EXPECT_EQ(params.SamplesPerPixel, 3);
  EXPECT_TRUE(params.JpegProgressive);
  EXPECT_EQ(params.JpegWarningCount, 0);
  // Red rises with sin(x/13 + y/29): at (20, 0) it is near 127 + 120 sin(1.54).
  const uint8_t* pixel = decoded.bitmap->RowPointer(0) + 3 * 20;
  EXPECT_NEAR(pixel[2], 246, 8);
  EXPECT_NEAR(pixel[1], 20, 8);
}

// The fixture's JFIF APP0 sits right after SOI: unit at 13, densities at 14 and 16.
Bytes WithDensity(uint8_t unit, uint16_t x, uint16_t y) {
  Bytes file = JpegFixture(kColour);
  // The identifier is expected at bytes 6 to 10: after SOI (2 bytes), the APP0 marker (2) and its
  // length (2). The offsets written below are only right for that layout.
  EXPECT_EQ(Bytes(file.begin() + 6, file.begin() + 11), Bytes({'J', 'F', 'I', 'F', 0}));
  file[13] = unit;
  // Densities are stored big-endian, high byte first.
  file[14] = static_cast<uint8_t>(x >> 8);
  file[15] = static_cast<uint8_t>(x);
  file[16] = static_cast<uint8_t>(y >> 8);
  file[17] = static_cast<uint8_t>(y);
  return file;
}

// A unit of 2 converts dots per centimetre by truncating, not rounding. For example, 28 * 2.54 =
// 71.12 gives 71, 118 * 2.54 = 299.72 gives 299, and 40 * 2.54 = 101.6 gives 101. Zero densities
// fall back to the overridden screen values, and the unknown unit 3 leaves the -7 from setup in
// place.
TEST(JpegReader, ResolutionFromTheJfifDensity) {
  struct Case {
    uint8_t unit;
    uint16_t x, y;
    int dpi_x, dpi_y;
  };
  const Case cases[] = {
      {1, 72, 72, 72, 72},    // dots per inch
      {1, 300, 150, 300, 150},
      {2, 28, 28, 71, 71},    // dots per centimetre: 71.12 truncated
      {2, 118, 40, 299, 101},
      {0, 1, 1, 1, 1},        // aspect ratio only: left for the Exif block to refine
      {1, 0, 0, 120, 110},    // no resolution stated: the screen's
      {3, 50, 50, -7, -7},    // unknown unit: untouched
  };
  // The override puts the earlier screen resolution back when it goes out of scope at the end of
  // the test.
  const ScreenDpiOverride screen(120, 110);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.x) + "x" + std::to_string(c.y));
    const Decoded decoded = DecodeJpeg(WithDensity(c.unit, c.x, c.y), [](TIOParamsVals& params) {
      // -7 marks a resolution the reader left alone, which the unit 3 case expects to see.
      params.DpiX = params.DpiY = -7;
    });
    EXPECT_FALSE(decoded.aborted);
    EXPECT_EQ(decoded.params->DpiX, c.dpi_x);
    EXPECT_EQ(decoded.params->DpiY, c.dpi_y);
  }
}

// A 1600x1200 picture whose bytes are x ^ y, large enough that every scale step gives a whole
// size.
TEST(JpegReader, ScalesWhileDecoding) {
  TIEBitmap big;
  big.Allocate(1600, 1200, ieplRGB24);
  for (int y = 0; y < big.Height(); ++y) {
    uint8_t* row = big.RowPointer(y);
    for (int x = 0; x < big.Width() * 3; ++x) row[x] = static_cast<uint8_t>(x ^ y);
  }
  TIOParamsVals write_params;
  const Bytes file = EncodeJpeg(big, write_params);
  struct Case {
    TIOJpegScale scale;
    int wanted_width, wanted_height;
    int denominator, width, height;
  };
  // ijsAuto picks the largest denominator whose result is still at least the wanted size in both
  // directions. 1600/8 = 200 and 1200/8 = 150 meet 200x150 exactly, so 8 is chosen. Asking for 201
  // wide rules out 1/8, so 1/4 gives 400x300. 801 wide is more than 1600/2, so the picture stays
  // full size, and a wanted dimension of 0 also gives full size. The fixed scales ignore the
  // wanted size.
  const Case cases[] = {
      {ijsAuto, 200, 150, 8, 200, 150},  {ijsAuto, 201, 150, 4, 400, 300},
      {ijsAuto, 200, 151, 4, 400, 300},  {ijsAuto, 800, 600, 2, 800, 600},
      {ijsAuto, 801, 10, 1, 1600, 1200}, {ijsAuto, 0, 150, 1, 1600, 1200},
      {ijsFull, 10, 10, 1, 1600, 1200},  {ijsHalf, 0, 0, 2, 800, 600},
      {ijsQuarter, 0, 0, 4, 400, 300},   {ijsEighth, 0, 0, 8, 200, 150},
  };
  for (const Case& c : cases) {
    // A header-only read must report the same denominator and scaled size as a full decode, while
    // leaving the bitmap at 0x0.
    for (bool params_only : {true, false}) {
      SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.wanted_width) + "x" +
                   std::to_string(c.wanted_height) + (params_only ? " params" : " pixels"));
      const Decoded decoded = DecodeJpeg(file, [&](TIOParamsVals& params) {
        params.JpegScale = c.scale;
        params.Width = c.wanted_width;
        params.Height = c.wanted_height;
      }, params_only);
      EXPECT_FALSE(decoded.aborted);
      EXPECT_EQ(decoded.params->JpegScaleDenom, c.denominator);
      EXPECT_EQ(decoded.params->Width, c.width);
      EXPECT_EQ(decoded.params->Height, c.height);
      // JpegSourceWidth keeps the unscaled width whatever the scale.
      EXPECT_EQ(decoded.params->JpegSourceWidth, 1600);
      EXPECT_EQ(decoded.bitmap->Width(), params_only ? 0 : c.width);
      EXPECT_EQ(decoded.bitmap->Height(), params_only ? 0 : c.height);
    }
  }
}

// Payloads for the marker tests. They are only compared byte for byte after a round trip.
const Bytes kExifData = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
const Bytes kComment = {'m', 'a', 'd', 'e', ' ', 'h', 'e', 'r', 'e'};
const Bytes kIptcData = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};

// The fixture with its JFIF APP0 replaced by `head` and `tail` inserted just before the DQT.
Bytes WithMarkers(bool keep_jfif, const Bytes& head) {
  const Bytes clean = JpegFixture(kColour);
  const std::vector<Segment> segments = HeaderSegments(clean);
  // The code below assumes the first segment is APP0 and checks that before cutting it out.
  EXPECT_EQ(segments.front().code, 0xE0);
  // The length counts its own two bytes, so length_offset + length is the first byte after APP0.
  const size_t after_app0 = segments.front().length_offset + segments.front().length;
  // SOI is always copied. The JFIF APP0 is kept only when keep_jfif is set, and the new segments
  // follow it.
  Bytes file(clean.begin(), clean.begin() + 2);
  if (keep_jfif) file.insert(file.end(), clean.begin() + 2, clean.begin() + long(after_app0));
  file.insert(file.end(), head.begin(), head.end());
  file.insert(file.end(), clean.begin() + long(after_app0), clean.end());
  return file;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// 65533 is the largest payload a segment can hold: a length field of 65535 minus its own two
// bytes. Every row and the kept comment must match the reference for each read size and each
// storage choice.
TEST(JpegReader, SameResultWhateverTheStorageAndReadSizes) {
  // A comment longer than the source's buffer, so that saving it spans refills.
  const Bytes file = WithMarkers(true, MakeSegment(0xFE, Bytes(65533, 'c')));
  const Decoded reference = DecodeJpeg(file);
  ASSERT_FALSE(reference.aborted);
  ASSERT_EQ(reference.params->JpegMarkers.Count(), 1);
  EXPECT_EQ(reference.params->JpegMarkers.MarkerLength(0), 65533);

  // 7-byte reads break markers and segments across refills, while 65536-byte reads deliver most of
  // the file at once.
  for (int64_t chunk : {int64_t{7}, int64_t{65536}}) {
    for (uint64_t threshold : {uint64_t{0}, uint64_t{1} << 40}) {
      SCOPED_TRACE(std::to_string(chunk) + " byte reads, threshold " + std::to_string(threshold));
      TrickleStream stream(chunk);
      stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
      stream.SetPosition(0);
      // Going by the check on Location() below, a threshold of 0 stores the pixels in a mapped
      // file and 2^40 keeps them in memory.
      TIEBitmap bitmap(threshold);
      TIOParamsVals params;
      bool aborted = false;
      TIOProgressContext progress;
      progress.AbortFlag = &aborted;
      // ReadJpegStream is called directly because DecodeJpeg always builds its own memory stream,
      // and this case needs the TrickleStream.
      ReadJpegStream(stream, bitmap, params, false, progress);
      EXPECT_FALSE(aborted);
      EXPECT_EQ(bitmap.Location(), threshold == 0 ? ieblMappedFile : ieblMemory);
      for (int y = 0; y < bitmap.Height(); ++y) {
        ASSERT_EQ(RowBytesOf(bitmap, y), RowBytesOf(*reference.bitmap, y)) << y;
      }
      EXPECT_EQ(MarkerData(params.JpegMarkers, 0), MarkerData(reference.params->JpegMarkers, 0));
    }
  }
}

// The reader drops an APP0 only when it comes first after SOI. In "jfif first" it is gone. In
// "app0 later" an APP0 after an APP1 is kept, and in its place. The kept markers stay in file
// order.
TEST(JpegReader, KeepsEveryMarkerButALeadingJfifHeader) {
  const Bytes app0_extension = {'J', 'F', 'X', 'X', 0, 0x10};
  struct Case {
    const char* name;
    Bytes file;
    std::vector<uint8_t> codes;
  };
  const Case cases[] = {
      {"jfif first", WithMarkers(true, Concat({MakeSegment(0xFE, kComment), MakeSegment(0xED, kIptcData)})),
       {0xFE, 0xED}},
      {"exif first", WithMarkers(false, Concat({MakeSegment(0xE1, kExifData), MakeSegment(0xFE, kComment)})),
       {0xE1, 0xFE}},
      {"app0 later", WithMarkers(false, Concat({MakeSegment(0xE1, kExifData), MakeSegment(0xE0, app0_extension)})),
       {0xE1, 0xE0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = DecodeJpeg(c.file);
    EXPECT_FALSE(decoded.aborted);
    const TIEMarkerList& markers = decoded.params->JpegMarkers;
    ASSERT_EQ(markers.Count(), static_cast<int32_t>(c.codes.size()));
    for (int i = 0; i < markers.Count(); ++i) EXPECT_EQ(markers.MarkerType(i), c.codes[i]);
  }
  // Decoded again so the payloads can be compared. They come back without the marker or length
  // bytes.
  const Decoded exif = DecodeJpeg(cases[1].file);
  EXPECT_EQ(MarkerData(exif.params->JpegMarkers, 0), kExifData);
  EXPECT_EQ(MarkerData(exif.params->JpegMarkers, 1), kComment);
}

// The frame header fails, yet the comment read before it must still be in the params.
TEST(JpegReader, KeepsTheMarkersReadBeforeAnError) {
  // A comment, then a frame header that claims 0 x 0 pixels.
  Bytes file = {0xFF, 0xD8};
  const Bytes comment = MakeSegment(0xFE, kComment);
  file.insert(file.end(), comment.begin(), comment.end());
  const Bytes frame = {0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 0, 1, 1, 0x11, 0};
  file.insert(file.end(), frame.begin(), frame.end());
  const Decoded decoded = DecodeJpeg(file);
  EXPECT_TRUE(decoded.aborted);
  ASSERT_EQ(decoded.params->JpegMarkers.Count(), 1);
  EXPECT_EQ(MarkerData(decoded.params->JpegMarkers, 0), kComment);
}

TEST(JpegReader, TruncatedFilesKeepTheirRowsAndAbort) {
  for (const char* name : {kColour, "colour-progressive-256x192.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes full = JpegFixture(name);
    const Decoded reference = DecodeJpeg(full);
    ASSERT_FALSE(reference.aborted);
    // Integer division cuts the file at two thirds of its length. That is well past the header but
    // before the end of the entropy data.
    const Bytes two_thirds(full.begin(), full.begin() + long(full.size() * 2 / 3));
    const Decoded cut = DecodeJpeg(two_thirds);
    EXPECT_TRUE(cut.aborted);
    // The header is whole: a header read has nothing to complain about.
    const Decoded header = DecodeJpeg(two_thirds, {}, true);
    EXPECT_FALSE(header.aborted);
    EXPECT_EQ(header.params->Width, 256);
    ASSERT_EQ(cut.bitmap->Width(), 256);
    ASSERT_EQ(cut.bitmap->Height(), 192);
    // The full read aborts, yet it still returns a 256x192 bitmap and counts warnings for the
    // missing data.
    EXPECT_GT(cut.params->JpegWarningCount, 0);
    if (std::string(name) == kColour) {
      // A baseline file is stored top down: the first rows are all there.
      for (int y = 0; y < 64; ++y) ASSERT_EQ(RowBytesOf(*cut.bitmap, y), RowBytesOf(*reference.bitmap, y)) << y;
    }
  }
  // Only the end-of-image marker missing: every row is there, nothing is wrong.
  const Bytes full = JpegFixture(kColour);
  const Decoded no_eoi = DecodeJpeg(Bytes(full.begin(), full.end() - 2));
  EXPECT_FALSE(no_eoi.aborted);
}

// Each case must set the abort flag both for a full decode and for a header-only read.
TEST(JpegReader, RefusesDamagedHeadersWithTheAbortFlag) {
  const Bytes full = JpegFixture(kColour);
  const std::vector<Segment> segments = HeaderSegments(full);
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes bad_length = full;
  bad_length[segments[1].length_offset + 1] = 1;  // a table segment claiming 1 byte
  // Each case fails differently: no bytes at all, SOI and a lone 0xFF, a header cut after 40
  // bytes, a broken table length, and a PNG signature with no SOI.
  const Case cases[] = {
      {"empty", {}},
      {"start marker only", {0xFF, 0xD8, 0xFF}},
      {"header cut", Bytes(full.begin(), full.begin() + 40)},
      {"bad segment length", bad_length},
      {"png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = DecodeJpeg(c.file);
    EXPECT_TRUE(decoded.aborted);
    const Decoded header_only = DecodeJpeg(c.file, {}, true);
    EXPECT_TRUE(header_only.aborted);
  }
}

// The colour fixture with its frame header declaring another size: SOF0 is
// precision (1 byte), then height and width (2 bytes each, big-endian).
Bytes WithDeclaredSize(uint16_t width, uint16_t height) {
  Bytes file = JpegFixture(kColour);
  // Every SOF0 segment found is patched. Other frame types are left as they are.
  for (const Segment& segment : HeaderSegments(file)) {
    if (segment.code != 0xC0) continue;
    // The two length bytes come first, then the one precision byte, so the height starts 3 bytes
    // after length_offset, with the width right after it.
    const size_t height_at = segment.length_offset + 3;
    file[height_at] = static_cast<uint8_t>(height >> 8);
    file[height_at + 1] = static_cast<uint8_t>(height);
    file[height_at + 2] = static_cast<uint8_t>(width >> 8);
    file[height_at + 3] = static_cast<uint8_t>(width);
  }
  return file;
}

// Declaring 65500x65500 makes the full decode abort with an empty bitmap. A header-only read of
// the same bytes still reports the declared width.
TEST(JpegReader, RefusesHeadersThatDeclareFarMorePixelsThanTheDataHolds) {
  // A few kilobytes cannot describe 65500 x 65500 pixels: decoding would only
  // invent gigabytes of rows. The header itself still reads.
  const Decoded bomb = DecodeJpeg(WithDeclaredSize(65500, 65500));
  EXPECT_TRUE(bomb.aborted);
  EXPECT_EQ(bomb.bitmap->Width(), 0);
  const Decoded header = DecodeJpeg(WithDeclaredSize(65500, 65500), {}, true);
  EXPECT_EQ(header.params->Width, 65500);
  // A declared size the data may plausibly hold is decoded (rows past the data are made up).
  const Decoded small = DecodeJpeg(WithDeclaredSize(512, 384));
  // 512x384 is twice the real size in each direction and is still decoded, even though the data
  // only covers 256x192.
  EXPECT_EQ(small.bitmap->Width(), 512);
}

// The progressive fixture with its first scan (SOS and entropy data) repeated
// until the file holds `scans` scans in all. libjpeg only warns about the
// repeats, so each one costs a full pass over the picture.
Bytes WithRepeatedFirstScan(int scans) {
  const Bytes file = JpegFixture("colour-progressive-256x192.jpg");
  const std::vector<Segment> segments = HeaderSegments(file);
  const size_t scan_start = segments.back().length_offset + segments.back().length;
  EXPECT_EQ(file[scan_start + 1], 0xDA);
  // The scan ends at the next real marker: an 0xFF not followed by 0x00 (a stuffed byte) or by
  // RST0 to RST7 (0xD0 to 0xD7, matched through the 0xF8 mask). The search must also be past the
  // SOS marker's own first bytes.
  size_t scan_end = scan_start + 2;
  while (!(file[scan_end] == 0xFF && file[scan_end + 1] != 0 && (file[scan_end + 1] & 0xF8) != 0xD0 &&
           scan_end > scan_start + 4)) {
    ++scan_end;
  }
  const Bytes scan(file.begin() + long(scan_start), file.begin() + long(scan_end));
  Bytes result(file.begin(), file.begin() + long(scan_end));
  // The fixture already has 10 scans, so the count starts at 10. For example, scans = 1000 adds
  // 990 copies of the first scan, placed right after it.
  for (int i = 10; i < scans; ++i) result.insert(result.end(), scan.begin(), scan.end());
  result.insert(result.end(), file.begin() + long(scan_end), file.end());
  return result;
}

// 1000 scans still load, with warnings for the repeats, while 1001 are refused. The limit
// therefore sits between the two.
TEST(JpegReader, RefusesFilesWithThousandsOfScans) {
  // The fixture has 10 scans (libjpeg's progressive script for colour).
  const Decoded many = DecodeJpeg(WithRepeatedFirstScan(1000));
  EXPECT_FALSE(many.aborted);
  EXPECT_GT(many.params->JpegWarningCount, 0);
  const Decoded too_many = DecodeJpeg(WithRepeatedFirstScan(1001));
  EXPECT_TRUE(too_many.aborted);
}

// There is one progress call per row, 192 in all. The 96th call (index 95) reports 96 * 100 / 192
// = 50, and the last reports 100.
TEST(JpegReader, ReportsProgressAndStopsWhenCancelled) {
  const Bytes file = JpegFixture(kColour);
  std::vector<int> reported;
  const Decoded decoded = DecodeJpeg(file, {}, false, [&](toolkit::TObject*, int percent) {
    reported.push_back(percent);
  });
  EXPECT_FALSE(decoded.aborted);
  ASSERT_EQ(reported.size(), 192u);
  EXPECT_EQ(reported[95], 50);
  EXPECT_EQ(reported.back(), 100);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));

  Decoded cancelled;
  auto stream = StreamOf(file);
  int rows = 0;
  TIOProgressContext progress;
  progress.AbortFlag = &cancelled.aborted;
  // The callback sets the shared abort flag on its 20th call. The reader must then stop with
  // exactly 20 rows done, and the rows already written must be correct.
  progress.OnProgress = [&](toolkit::TObject*, int) {
    if (++rows == 20) cancelled.aborted = true;
  };
  ReadJpegStream(*stream, *cancelled.bitmap, *cancelled.params, false, progress);
  EXPECT_TRUE(cancelled.aborted);
  EXPECT_EQ(rows, 20);
  EXPECT_EQ(progress.DoneUnits, 20);
  const Decoded reference = DecodeJpeg(file);
  EXPECT_EQ(RowBytesOf(*cancelled.bitmap, 19), RowBytesOf(*reference.bitmap, 19));
}

// The flag is set before the call, so the reader must not allocate the bitmap or decode anything.
TEST(JpegReader, AnAbortFlagAlreadySetReadsNothing) {
  Decoded decoded;
  decoded.aborted = true;
  auto stream = StreamOf(JpegFixture(kColour));
  TIOProgressContext progress;
  progress.AbortFlag = &decoded.aborted;
  ReadJpegStream(*stream, *decoded.bitmap, *decoded.params, false, progress);
  EXPECT_TRUE(decoded.aborted);
  EXPECT_EQ(decoded.bitmap->Width(), 0);
}

}  // namespace
}  // namespace snaphook::testing
