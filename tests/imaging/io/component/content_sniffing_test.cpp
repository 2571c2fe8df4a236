#include "imaging/io/content_sniffing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/jpeg/jpeg_probe.h"
#include "platform/toolkit/exceptions.h"
#include "platform/toolkit/stream.h"

namespace snaphook {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Zeros(size_t n) { return Bytes(n, 0); }
Bytes Fill(size_t n, uint8_t value) { return Bytes(n, value); }

// A 6-byte icon directory header and one 16-byte entry.
Bytes IconFile(uint16_t type, uint32_t data_offset, uint8_t reserved = 0) {
  Bytes b = {0, 0,                                // reserved
             static_cast<uint8_t>(type), 0,       // type: 1 icon, 2 cursor
             1, 0,                                // one image
             16, 16, 0, reserved,                 // width, height, colours, reserved
             1, 0, 32, 0,                         // planes (hot spot x), bit count (hot spot y)
             40, 0, 0, 0,                         // data size
             static_cast<uint8_t>(data_offset), 0, 0, 0};  // data offset from the file start
  b.resize(64, 0);
  return b;
}

// An 18-byte Targa header followed by some pixel bytes.
Bytes TargaFile(uint8_t id_length, uint8_t map_type, uint8_t image_type, uint8_t depth) {
  Bytes b = {id_length, map_type, image_type,
             0, 0, 0, 0, 0,   // colour map first entry, length, entry size
             0, 0, 0, 0,      // x and y origin
             4, 0, 4, 0,      // width 4, height 4
             depth, 0x20};    // pixel depth, descriptor (top-down)
  b.resize(18 + 64, 0x7F);
  return b;
}

struct SniffCase {
  const char* name;
  Bytes bytes;
  TIOFileTypeId expected;
};

const SniffCase kCases[] = {
    // Stream headers: tag, zero, length.
    {"jpeg stream header", Concat({Text("JFIF"), Zeros(4), {1, 0, 0, 0}, {0}}), ioftJPEG},
    {"jfif tag without its zero", Concat({Text("JFIFX"), Zeros(8)}), ioftUnknown},
    {"tiff stream header", Concat({Text("TIFF"), Zeros(4), {9, 0, 0, 0}, {0}}), ioftTIFF},
    {"pcx2 stream header", Concat({Text("PCX2"), Zeros(4), {9, 0, 0, 0}, {0}}), ioftPCX},
    {"legacy pcx header", Concat({Text("PCX"), {0}, {1}}), ioftPCX},
    // GIF needs more than 13 bytes in total.
    {"gif of 14 bytes", Concat({Text("GIF89a"), Zeros(8)}), ioftGIF},
    {"gif of 13 bytes", Concat({Text("GIF89a"), Zeros(7)}), ioftUnknown},
    {"bmp", Concat({Text("BM"), Zeros(13)}), ioftBMP},
    {"bmp of 14 bytes", Concat({Text("BM"), Zeros(12)}), ioftUnknown},
    // PCX by its manufacturer byte 10 and a version up to 5, beyond 128 bytes.
    {"pcx of 129 bytes", Concat({{10, 5}, Zeros(127)}), ioftPCX},
    {"pcx of 128 bytes", Concat({{10, 5}, Zeros(126)}), ioftUnknown},
    {"pcx version 6", Concat({{10, 6}, Zeros(127)}), ioftUnknown},
    {"tiff little-endian", Concat({Text("II"), {42, 0}, Zeros(5)}), ioftTIFF},
    {"tiff big-endian", Concat({Text("MM"), {0, 42}, Zeros(5)}), ioftTIFF},
    {"tiff of 8 bytes", Concat({Text("II"), {42, 0}, Zeros(4)}), ioftUnknown},
    {"png", Concat({{137, 80, 78, 71, 13, 10, 26, 10}, Zeros(8)}), ioftPNG},
    {"icon", IconFile(1, 22), ioftICO},
    {"cursor", IconFile(2, 22), ioftCUR},
    {"icon data inside the directory", IconFile(1, 21), ioftUnknown},
    {"icon entry with reserved byte set", IconFile(1, 22, 1), ioftUnknown},
    {"targa true colour", TargaFile(0, 0, 2, 24), ioftTGA},
    {"targa unknown depth", TargaFile(0, 0, 2, 23), ioftUnknown},
    // "P6" then a line feed is a PNM header, not a Targa one.
    {"pnm", Text("P6\n4 4\n255\n" + std::string(48, 'x')), ioftPNM},
    {"pnm with comments", Text("P5 # made by hand\n# another\n0 3 2 255 " + std::string(6, 'x')), ioftPNM},
    {"pnm without height", Text("P4 7"), ioftUnknown},
    {"pnm lower-case magic", Text("p6 4 4 255 "), ioftUnknown},
    // A JPEG start-of-image after up to 99 bytes of junk.
    {"jpeg", Concat({{0xFF, 0xD8, 0xFF, 0xE0}, Zeros(20)}), ioftJPEG},
    {"jpeg after 99 junk bytes", Concat({Fill(99, 0x33), {0xFF, 0xD8, 0xFF}, Zeros(4)}), ioftJPEG},
    {"jpeg after 100 junk bytes", Concat({Fill(100, 0x33), {0xFF, 0xD8, 0xFF}, Zeros(4)}), ioftUnknown},
    {"jp2 signature box", Concat({{0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, Zeros(8)}),
     ioftJP2},
    {"code stream", Concat({{0xFF, 0x4F, 0xFF, 0x51}, Zeros(8)}), ioftJ2K},
    {"empty", {}, ioftUnknown},
    {"text", Text("hello, world: no picture here"), ioftUnknown},
};

class SniffTable : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTable, RecognisesAndLeavesThePositionAlone) {
  const SniffCase& c = GetParam();
  // Once at the start of a stream, once behind a prefix of other data.
  for (const size_t prefix : {size_t{0}, size_t{7}}) {
    toolkit::TMemoryStream stream;
    const Bytes before(prefix, 0xEE);
    if (prefix) stream.WriteBuffer(before.data(), static_cast<int64_t>(prefix));
    if (!c.bytes.empty()) stream.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    stream.SetPosition(static_cast<int64_t>(prefix));
    EXPECT_EQ(FindStreamFormat(stream), c.expected) << c.name << " after " << prefix << " bytes";
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(prefix)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SniffTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SniffCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(JpegFindStart, ReportsTheAbsolutePositionOfTheStartOfImage) {
  toolkit::TMemoryStream stream;
  const Bytes bytes = Concat({Fill(10, 1), Fill(5, 2), {0xFF, 0xD8, 0xFF}, Zeros(3)});
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(10);
  EXPECT_EQ(JpegFindStart(stream), 15);
  EXPECT_EQ(stream.Position(), 10);
}

// A stream whose second read fails.
class FailingStream : public toolkit::TMemoryStream {
public:
  int64_t Read(void* buffer, int64_t count) override {
    if (++reads_ == 2) throw toolkit::EReadError();
    return toolkit::TMemoryStream::Read(buffer, count);
  }

private:
  int reads_ = 0;
};

// The first test (stream header) reads fine; the GIF test's read fails, which
// ends the search with nothing found.
TEST(FindStreamFormat, SwallowsStreamErrors) {
  FailingStream stream;
  const Bytes bytes = Concat({Text("GIF89a"), Zeros(40)});
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  EXPECT_EQ(FindStreamFormat(stream), ioftUnknown);
  EXPECT_EQ(stream.Position(), 0);
}

}  // namespace
}  // namespace snaphook
