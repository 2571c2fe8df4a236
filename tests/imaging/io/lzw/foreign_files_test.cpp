// Decodes LZW data written by other encoders (netpbm, giflib, libtiff) and
// compares it with the source pictures the files were made from.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "imaging/core/byte_reader.h"
#include "tests/imaging/io/lzw/lzw_test_support.h"
#include "tests/support/test_paths.h"

namespace snaphook::testing {
namespace {

// Reads the whole file as bytes; a file that fails to open records a test failure and gives an
// empty result.
Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Samples are row after row with the channels of each pixel side by side, width * height *
// channels bytes in all.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes samples;
};

// Binary PGM (P5) or PPM (P6) with maxval 255 and no comments.
Raster ReadPnm(const std::filesystem::path& path) {
  const Bytes bytes = ReadAll(path);
  // The header is parsed from at most the first 64 bytes, which must hold the magic, the size and
  // the maxval.
  std::istringstream header(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64)));
  std::string magic;
  int maxval = 0;
  Raster raster;
  header >> magic >> raster.width >> raster.height >> maxval;
  // Any magic other than P6 is read as one channel.
  raster.channels = magic == "P6" ? 3 : 1;
  const size_t size = size_t(raster.width) * size_t(raster.height) * size_t(raster.channels);
  // After maxval is read, tellg points at the single whitespace byte that comes before the
  // samples, and the + 1 skips it. For "P5\n4 2\n255\n", tellg is 10, so the samples start at 11.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  // The sample data must end exactly at the end of the file.
  EXPECT_EQ(start + size, bytes.size()) << path;
  raster.samples.assign(bytes.begin() + long(start), bytes.begin() + long(start + size));
  return raster;
}

// The palette is the global table, replaced by the image's local table when the image has one.
// data_offset is the position of the LZW minimum code size byte.
struct GifImage {
  int width = 0;
  int height = 0;
  bool interlaced = false;
  Bytes palette;  // red, green, blue per entry
  size_t data_offset = 0;
};

// Walks a GIF up to its first image's data block.
std::optional<GifImage> FindGifImage(const Bytes& file) {
  ByteReader reader(file.data(), file.size());
  GifImage image;
  // Bit 0x80 marks a table that is present; the table holds 3 << (n + 1) bytes, where n is the low
  // three bits, so n = 7 gives 768 bytes, which is 256 entries. The lambda fails only when the
  // table runs past the end of the file.
  auto read_table = [&](uint8_t packed) -> bool {
    if (!(packed & 0x80)) return true;
    auto table = reader.Bytes(3u << ((packed & 7) + 1));
    if (table) image.palette.assign(table->begin(), table->end());
    return table.has_value();
  };
  // Skips the 6-byte signature and the screen width and height, then reads the packed flags, then
  // skips the background index and the aspect byte.
  if (!reader.Skip(10)) return std::nullopt;
  auto packed = reader.U8();
  if (!packed || !reader.Skip(2) || !read_table(*packed)) return std::nullopt;
  for (;;) {
    auto introducer = reader.U8();
    // Reaching the 0x3B trailer before any image means there is no image.
    if (!introducer || *introducer == 0x3B) return std::nullopt;
    // For an extension, the label byte is skipped, then each length-prefixed sub-block, up to the
    // zero-length terminator.
    if (*introducer == 0x21) {
      if (!reader.Skip(1)) return std::nullopt;
      for (auto length = reader.U8(); length && *length; length = reader.U8()) {
        if (!reader.Skip(*length)) return std::nullopt;
      }
      continue;
    }
    // Any other introducer is taken as an image descriptor; left and top are read only to move
    // past them.
    auto left = reader.U16LE(), top = reader.U16LE(), width = reader.U16LE(), height = reader.U16LE();
    auto flags = reader.U8();
    if (!flags || !left || !top || !width || !height || !read_table(*flags)) return std::nullopt;
    image.width = *width;
    image.height = *height;
    image.interlaced = (*flags & 0x40) != 0;
    // The local table, if any, has already been read, so this position is the code size byte.
    image.data_offset = reader.Position();
    return image;
  }
}

TEST(ForeignLzwFiles, GifImageDataFromNetpbmAndGiflib) {
  const Raster source = ReadPnm(FixturePath("lzw/photo-gray.pgm"));
  for (const char* name : {"netpbm-gray.gif", "netpbm-gray-interlaced.gif", "giflib-gray.gif",
                           "giflib-gray-interlaced.gif"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadAll(FixturePath(std::string("lzw/") + name));
    const auto image = FindGifImage(file);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, source.width);
    ASSERT_EQ(image->height, source.height);
    EXPECT_EQ(image->interlaced, std::string(name).find("interlaced") != std::string::npos);

    auto stream = StreamOf(file);
    stream.SetPosition(int64_t(image->data_offset));
    Bytes indexes(source.samples.size(), 0);
    GifLzwDecode(stream, image->height, image->width, image->interlaced, indexes.data());
    // The file's last byte is the 0x3B trailer, so the decoder must have consumed the block
    // terminator and nothing after it.
    EXPECT_EQ(stream.Position(), int64_t(file.size()) - 1) << "stops before the trailer";

    Bytes grey(indexes.size());
    // The red value of each palette entry stands for the grey; at() throws when an index lies
    // beyond the palette.
    for (size_t i = 0; i < indexes.size(); ++i) grey[i] = image->palette.at(size_t(indexes[i]) * 3);
    EXPECT_EQ(grey, source.samples);
  }
}

// Single-frame pictures of a public GIF decoder suite (pygif): the first
// image's indexes through its colour table against the suite's RGBA.
TEST(ForeignLzwFiles, SharedGifSuite) {
  const struct {
    const char* name;
    const char* rgba;  // nullptr: the data is corrupt and the stream goes back
  } cases[] = {
      {"many-clears", "checkerboard"},  {"double-clears", "checkerboard"},
      {"4095-codes-clear", "random-image"},
      {"large-codes", "random-image"},  {"255-codes", "random-image"},
      {"no-clear", "white-dot"},        {"extra-pixels", "white-dot"},
      {"no-eoi", "white-dot"},          {"no-clear-and-eoi", "white-hline2"},
      {"extra-data", "white-dot"},      {"interlace", "all-reds"},
      {"depth1", "white-dot"},          {"depth8", "white-dot"},
      {"invalid-code", nullptr},        {"overflow-codes", nullptr},
      // Goes on with 12-bit codes after the table is full instead of clearing.
      {"4095-codes", "random-image"},
      // Minimum code size 11: 12-bit codes from the start.
      {"max-codes", "random-image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = SharedTestData("gif-pygif-suite");
    const Bytes file = ReadAll(folder / (std::string(c.name) + ".gif"));
    const auto image = FindGifImage(file);
    ASSERT_TRUE(image.has_value());
    auto stream = StreamOf(file);
    stream.SetPosition(int64_t(image->data_offset));
    Bytes indexes(size_t(image->width) * size_t(image->height), 0);
    GifLzwDecode(stream, image->height, image->width, image->interlaced, indexes.data());
    // For a corrupt file, the decoder must put the stream back at the code size byte.
    if (c.rgba == nullptr) {
      EXPECT_EQ(stream.Position(), int64_t(image->data_offset));
      continue;
    }
    EXPECT_GT(stream.Position(), int64_t(image->data_offset));
    const Bytes expected = ReadAll(folder / (std::string(c.rgba) + ".rgba"));
    // The expected file has four bytes per pixel; only the first three are compared with the
    // palette entry, so alpha is ignored.
    ASSERT_EQ(expected.size(), indexes.size() * 4);
    for (size_t i = 0; i < indexes.size(); ++i) {
      const size_t entry = size_t(indexes[i]) * 3;
      ASSERT_LT(entry + 2, image->palette.size());
      ASSERT_EQ(Bytes(image->palette.begin() + long(entry), image->palette.begin() + long(entry + 3)),
                Bytes(expected.begin() + long(4 * i), expected.begin() + long(4 * i + 3)))
          << "pixel " << i;
    }
  }
}

// samples and predictor default to 1 when their tags are absent.
struct TiffStrips {
  uint32_t width = 0, height = 0, samples = 1, rows_per_strip = 0, compression = 0, predictor = 1;
  std::vector<uint32_t> offsets, byte_counts;
};

// Reads the first directory's strip layout (little- or big-endian).
std::optional<TiffStrips> ReadTiffStrips(const Bytes& file) {
  ByteReader reader(file.data(), file.size());
  // 0x4949 ("II") means little-endian and 0x4D4D ("MM") means big-endian; each reads the same in
  // either byte order.
  auto order = reader.U16LE();
  if (!order || (*order != 0x4949 && *order != 0x4D4D)) return std::nullopt;
  const bool little = *order == 0x4949;
  auto u16 = [&](ByteReader& r) { return little ? r.U16LE() : r.U16BE(); };
  auto u32 = [&](ByteReader& r) { return little ? r.U32LE() : r.U32BE(); };
  auto magic = u16(reader);
  auto ifd = u32(reader);
  // The 16-bit value after the order mark is read only to move past it; the 32-bit value that
  // follows is the offset of the first directory.
  if (!magic || !ifd || !reader.Seek(*ifd)) return std::nullopt;
  auto count = u16(reader);
  if (!count) return std::nullopt;
  TiffStrips strips;
  // Each entry holds a tag, a type, a count and a four-byte value field, read through the Sub(4)
  // reader.
  for (unsigned i = 0; i < *count; ++i) {
    auto tag = u16(reader), type = u16(reader);
    auto n = u32(reader);
    auto entry = reader.Sub(4);
    if (!tag || !type || !n || !entry) return std::nullopt;
    // Type 3 (SHORT) values take 2 bytes each; every other type is read as 4 bytes.
    const size_t size = *type == 3 ? 2 : 4;
    ByteReader values = *entry;
    // Values that fit in 4 bytes sit inline in the entry; larger lists sit at the offset the field
    // holds. For example, five LONG strip offsets take 20 bytes and are stored elsewhere.
    if (size * *n > 4) {
      auto at = u32(*entry);
      auto window = at ? ByteReader(file.data(), file.size()).Window(*at, size * *n) : std::nullopt;
      if (!window) return std::nullopt;
      values = *window;
    }
    std::vector<uint32_t> list;
    for (uint32_t k = 0; k < *n; ++k) {
      auto value = size == 2 ? std::optional<uint32_t>(u16(values)) : u32(values);
      if (!value) return std::nullopt;
      list.push_back(*value);
    }
    // The TIFF tags read are ImageWidth, ImageLength, Compression, StripOffsets, SamplesPerPixel,
    // RowsPerStrip, StripByteCounts and Predictor; all other tags are ignored.
    switch (*tag) {
      case 256: strips.width = list[0]; break;
      case 257: strips.height = list[0]; break;
      case 259: strips.compression = list[0]; break;
      case 273: strips.offsets = list; break;
      case 277: strips.samples = list[0]; break;
      case 278: strips.rows_per_strip = list[0]; break;
      case 279: strips.byte_counts = list; break;
      case 317: strips.predictor = list[0]; break;
      default: break;
    }
  }
  return strips;
}

TEST(ForeignLzwFiles, TiffStripsFromLibtiff) {
  const struct {
    const char* file;
    const char* source;
    size_t strips;
  } cases[] = {
      {"libtiff-gray.tif", "photo-gray.pgm", 1},
      {"libtiff-gray-strips.tif", "photo-gray.pgm", 5},
      {"libtiff-colour-strips.tif", "colour.ppm", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Raster source = ReadPnm(FixturePath(std::string("lzw/") + c.source));
    const Bytes file = ReadAll(FixturePath(std::string("lzw/") + c.file));
    const auto tiff = ReadTiffStrips(file);
    ASSERT_TRUE(tiff.has_value());
    // Compression 5 is LZW and predictor 1 is none, so the decoded strips are the raw samples.
    ASSERT_EQ(tiff->compression, 5u);
    ASSERT_EQ(tiff->predictor, 1u);
    ASSERT_EQ(tiff->offsets.size(), c.strips);
    ASSERT_EQ(tiff->byte_counts.size(), c.strips);
    ASSERT_EQ(tiff->width, uint32_t(source.width));
    ASSERT_EQ(tiff->samples, uint32_t(source.channels));

    const size_t row_bytes = size_t(tiff->width) * tiff->samples;
    Bytes decoded;
    for (size_t s = 0; s < c.strips; ++s) {
      // The last strip may be short: with a height of 100 and 22 rows per strip, the fifth strip
      // starts at row 88 and holds 12 rows.
      const size_t first_row = s * tiff->rows_per_strip;
      const size_t rows = std::min<size_t>(tiff->rows_per_strip, tiff->height - first_row);
      ASSERT_LE(size_t(tiff->offsets[s]) + tiff->byte_counts[s], file.size());
      const Bytes strip(file.begin() + tiff->offsets[s], file.begin() + tiff->offsets[s] + tiff->byte_counts[s]);
      // Each strip is decoded on its own, one row per call.
      const auto rows_out = DecodeTiff(strip, rows * row_bytes, row_bytes);
      ASSERT_TRUE(rows_out.has_value()) << "strip " << s;
      decoded.insert(decoded.end(), rows_out->begin(), rows_out->end());
    }
    // The strips, joined in order, must match the whole source picture.
    EXPECT_EQ(decoded, source.samples);
  }
}

}  // namespace
}  // namespace snaphook::testing
