// The reader's rules on small files built here: byte orders, strips, the
// bilevel inversion table, alpha, orientation, resolution, and damaged
// directories that must be refused without reading or allocating past the
// data.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/io/ccitt/fax_encoder.h"
#include "imaging/io/lzw/install_hooks.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/tiff/tifffilt.h"
#include "imaging/storage/iemask.h"
#include "imaging/storage/ierows.h"
#include "tests/imaging/io/tiff/tiff_test_support.h"

namespace snaphook::testing {
namespace {

// A one-directory TIFF: the pixel data right after the header, values that
// do not fit an entry after it, then the directory.
class TiffBuilder {
public:
  explicit TiffBuilder(bool big_endian = false) : big_endian_(big_endian) {}

  TiffBuilder& Add(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
    entries_.push_back({tag, type, std::move(values), {}});
    return *this;
  }
  TiffBuilder& Short(uint16_t tag, uint32_t value) { return Add(tag, 3, {value}); }
  TiffBuilder& Long(uint16_t tag, uint32_t value) { return Add(tag, 4, {value}); }
  TiffBuilder& Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    return Add(tag, 5, {numerator, denominator});
  }
  TiffBuilder& Text(uint16_t tag, const std::string& text) {
    entries_.push_back({tag, 2, {}, text + '\0'});
    return *this;
  }
  // Width, length, samples, bits, photometric and one strip of `data`.
  TiffBuilder& Picture(uint32_t width, uint32_t height, uint32_t samples, uint32_t bits, uint32_t photometric,
                       Bytes data, uint32_t compression = 1) {
    data_ = std::move(data);
    Short(256, width).Short(257, height).Short(277, samples).Add(258, 3, std::vector<uint32_t>(samples, bits));
    Short(259, compression).Short(262, photometric).Long(273, 8).Long(279, static_cast<uint32_t>(data_.size()));
    return *this;
  }

  Bytes Build() const {
    Bytes out;
    Put(out, big_endian_ ? 0x4D4D : 0x4949, 2);
    Put(out, 42, 2);
    Put(out, 0, 4);
    out.insert(out.end(), data_.begin(), data_.end());
    std::vector<Entry> entries = entries_;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::vector<uint32_t> fields;
    for (const Entry& entry : entries) {
      const Bytes value = ValueBytes(entry);
      if (value.size() <= 4) {
        Bytes field = value;
        field.resize(4, 0);
        fields.push_back(Raw32(field));
      } else {
        if (out.size() & 1) out.push_back(0);
        Bytes offset;
        Put(offset, out.size(), 4);
        fields.push_back(Raw32(offset));
        out.insert(out.end(), value.begin(), value.end());
      }
    }
    if (out.size() & 1) out.push_back(0);
    const auto directory = static_cast<uint32_t>(out.size());
    Bytes header_offset;
    Put(header_offset, directory, 4);
    std::copy(header_offset.begin(), header_offset.end(), out.begin() + 4);
    Put(out, entries.size(), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
      Put(out, entries[i].tag, 2);
      Put(out, entries[i].type, 2);
      Put(out, entries[i].type == 2 ? entries[i].text.size() : Count(entries[i]), 4);
      const uint8_t* raw = reinterpret_cast<const uint8_t*>(&fields[i]);
      out.insert(out.end(), raw, raw + 4);
    }
    Put(out, 0, 4);
    return out;
  }

private:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;
    std::string text;
  };
  static size_t Count(const Entry& entry) { return entry.type == 5 ? entry.values.size() / 2 : entry.values.size(); }
  void Put(Bytes& out, uint64_t value, int bytes) const {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (big_endian_ ? bytes - 1 - i : i);
      out.push_back(static_cast<uint8_t>(value >> shift));
    }
  }
  static uint32_t Raw32(const Bytes& field) {
    uint32_t raw;
    std::memcpy(&raw, field.data(), 4);
    return raw;
  }
  Bytes ValueBytes(const Entry& entry) const {
    Bytes bytes;
    if (entry.type == 2) return Bytes(entry.text.begin(), entry.text.end());
    const int size = entry.type == 3 ? 2 : entry.type == 1 || entry.type == 7 ? 1 : 4;
    for (const uint32_t value : entry.values) Put(bytes, value, size);
    return bytes;
  }

  bool big_endian_;
  std::vector<Entry> entries_;
  Bytes data_;
};

// 3 x 2 RGB: red green blue / white grey black.
const Bytes kRgb3x2 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128, 0, 0, 0};

Raster RgbRaster(int width, int height, const Bytes& samples, int channels = 3) {
  Raster raster;
  raster.width = width;
  raster.height = height;
  raster.rows = height;
  raster.channels = channels;
  raster.samples.assign(samples.begin(), samples.end());
  return raster;
}

TEST(TiffReader, BigEndianReadsLikeLittleEndian) {
  for (const bool big_endian : {false, true}) {
    const Bytes file = TiffBuilder(big_endian).Picture(3, 2, 3, 8, 2, kRgb3x2).Short(274, 1).Build();
    const PageDecoding decoding = DecodePage(file, 0);
    EXPECT_FALSE(decoding.aborted) << big_endian;
    EXPECT_EQ(CompareRasters(RgbRaster(3, 2, kRgb3x2), decoding.picture), "") << big_endian;
  }
}

TEST(TiffReader, RowsPerStripMissingZeroOrAllOnesIsOneStrip) {
  for (const int64_t rows : {int64_t{-1}, int64_t{0}, int64_t{0xFFFFFFFF}}) {
    TiffBuilder builder;
    builder.Picture(3, 2, 3, 8, 2, kRgb3x2);
    if (rows >= 0) builder.Long(278, static_cast<uint32_t>(rows));
    const PageDecoding decoding = DecodePage(builder.Build(), 0);
    EXPECT_FALSE(decoding.aborted) << rows;
    EXPECT_EQ(CompareRasters(RgbRaster(3, 2, kRgb3x2), decoding.picture), "") << rows;
  }
}

// A 10 x 2 picture, black (set) where x < 3 or x == 9 in row 0, the
// opposite in row 1; stored as set bits, or as fax data of the same bits.
Bytes FaxStrip(ccitt::FaxCoding coding, const std::vector<Bytes>& rows) {
  ccitt::FaxEncoder encoder(10, coding);
  for (const Bytes& row : rows) encoder.EncodeRow(row.data());
  encoder.Finish();
  return encoder.Output();
}

TEST(TiffReader, BilevelInversionFollowsPhotometricAndCompression) {
  const std::vector<Bytes> rows = {{0xE0, 0x40}, {0x1F, 0x80}};
  const Bytes raw = {0xE0, 0x40, 0x1F, 0x80};
  // Pictures as grey: 0 black, 255 white.
  auto picture = [&](bool set_is_white) {
    Bytes grey;
    for (const Bytes& row : rows)
      for (int x = 0; x < 10; ++x) grey.push_back(IEGetBit(row.data(), x) == set_is_white ? 255 : 0);
    return RgbRaster(10, 2, grey, 1);
  };
  struct Case {
    uint32_t compression;
    uint32_t photometric;
    bool set_is_white;  // how the stored bits read
  };
  // Uncompressed bits are samples: white-is-zero makes set bits black. Fax
  // codes say black where bits are set for white-is-zero pages (and RGB,
  // read as white-is-zero), and libtiff shows black-is-zero fax pages
  // inverted, for every fax compression alike.
  const Case cases[] = {
      {1, 0, false}, {1, 1, true}, {1, 2, false}, {2, 0, false}, {2, 1, true}, {2, 2, false},
      {3, 0, false}, {3, 1, true}, {4, 0, false}, {4, 1, true},  {4, 2, false},
  };
  for (const Case& c : cases) {
    const ccitt::FaxCoding coding = c.compression == 2   ? ccitt::FaxCoding::kModifiedHuffman
                                    : c.compression == 3 ? ccitt::FaxCoding::kGroup3OneD
                                                         : ccitt::FaxCoding::kGroup4;
    const Bytes data = c.compression == 1 ? raw : FaxStrip(coding, rows);
    const Bytes file = TiffBuilder().Picture(10, 2, 1, 1, c.photometric, data, c.compression).Build();
    const PageDecoding decoding = DecodePage(file, 0);
    EXPECT_FALSE(decoding.aborted);
    EXPECT_EQ(CompareRasters(picture(c.set_is_white), decoding.picture), "")
        << "compression " << c.compression << ", photometric " << c.photometric;
  }
}

struct DirectRead {
  bool aborted = false;
  int32_t pages = 0;
  TIEBitmap bitmap;
  TIEMask* mask = nullptr;
  TIOParamsVals params;
  ~DirectRead() { delete mask; }

  void Read(const Bytes& file, bool no_alpha_mask = false, bool params_only = false) {
    InstallLzwHooks();
    auto stream = StreamOf(file);
    TIOProgressContext progress;
    progress.AbortFlag = &aborted;
    ReadTiffStream(*stream, bitmap, pages, params, progress, params_only, mask, true, no_alpha_mask);
  }
};

TEST(TiffReader, AlphaGoesToTheMaskUnlessNoAlphaMask) {
  const Bytes rgba = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255};
  const Bytes file = TiffBuilder().Picture(3, 1, 4, 8, 2, rgba).Short(338, 2).Build();
  DirectRead with_mask;
  with_mask.Read(file);
  ASSERT_TRUE(with_mask.mask);
  EXPECT_FALSE(with_mask.mask->Full);
  EXPECT_EQ(with_mask.mask->GetPixel(0, 0), 0);
  EXPECT_EQ(with_mask.mask->GetPixel(1, 0), 128);
  EXPECT_EQ(with_mask.mask->GetPixel(2, 0), 255);
  DirectRead without;
  without.Read(file, true);
  EXPECT_FALSE(without.aborted);
  EXPECT_EQ(without.mask, nullptr);
  EXPECT_EQ(without.bitmap.GetPixelRGB(1, 0).r, 40);

  // Associated alpha: colours are stored multiplied by alpha.
  const Bytes premultiplied = {1, 0, 0, 2, 64, 32, 16, 128};
  DirectRead associated;
  associated.Read(TiffBuilder().Picture(2, 1, 4, 8, 2, premultiplied).Short(338, 1).Build());
  EXPECT_EQ(associated.bitmap.GetPixelRGB(0, 0).r, 127);
  EXPECT_EQ(associated.bitmap.GetPixelRGB(1, 0).r, 127);
  EXPECT_EQ(associated.bitmap.GetPixelRGB(1, 0).b, 31);

  // Palette with a second sample: mask value 255 minus that sample.
  std::vector<uint32_t> map(3 * 256, 0);
  map[1] = 0xFF00;
  DirectRead palette;
  palette.Read(TiffBuilder().Picture(2, 1, 2, 8, 3, {1, 0, 1, 200}).Add(320, 3, map).Build());
  ASSERT_TRUE(palette.mask);
  EXPECT_EQ(palette.mask->GetPixel(0, 0), 255);
  EXPECT_EQ(palette.mask->GetPixel(1, 0), 55);
  EXPECT_EQ(palette.bitmap.GetPixelRGB(1, 0).r, 255);
}

// Where the stored pixel (x, y) of a W x H picture shows after orientation o.
std::pair<int, int> Shown(int o, int x, int y, int w, int h) {
  switch (o) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};                  // transpose
    case 6: return {h - 1 - y, x};          // a quarter turn clockwise
    case 7: return {h - 1 - y, w - 1 - x};  // transverse
    case 8: return {y, w - 1 - x};          // a quarter turn counter-clockwise
    default: return {x, y};
  }
}

TEST(TiffReader, EveryOrientationTurnsPictureAndMask) {
  const int w = 3, h = 2;
  Bytes rgba;
  for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 40), 0, 0, static_cast<uint8_t>(i * 40 + 1)});
  for (int o = 1; o <= 8; ++o) {
    const Bytes file = TiffBuilder().Picture(w, h, 4, 8, 2, rgba).Short(338, 2).Short(274, static_cast<uint32_t>(o)).Build();
    DirectRead read;
    read.Read(file);
    ASSERT_FALSE(read.aborted);
    ASSERT_TRUE(read.mask);
    const bool turned = o >= 5;
    ASSERT_EQ(read.bitmap.Width(), turned ? h : w) << o;
    ASSERT_EQ(read.mask->Width(), turned ? h : w) << o;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const auto [sx, sy] = Shown(o, x, y, w, h);
        const int i = y * w + x;
        EXPECT_EQ(read.bitmap.GetPixelRGB(sx, sy).r, i * 40) << "orientation " << o << " pixel " << x << "," << y;
        EXPECT_EQ(read.mask->GetPixel(sx, sy), i * 40 + 1) << "orientation " << o;
      }
    }
    EXPECT_EQ(read.params.TiffOrientation, o);
  }
  DirectRead stored;
  stored.params.TiffAutoOrient = false;
  stored.Read(TiffBuilder().Picture(w, h, 3, 8, 2, kRgb3x2).Short(274, 6).Build());
  EXPECT_EQ(stored.bitmap.Width(), w);
  EXPECT_EQ(stored.params.TiffOrientation, 6);
}

TEST(TiffReader, ResolutionInCentimetresAndTheTwelveBitGreyRule) {
  DirectRead read;
  read.Read(TiffBuilder().Picture(3, 2, 3, 8, 2, kRgb3x2).Rational(282, 11811, 100).Rational(283, 0, 0).Short(296, 3).Build(),
            false, true);
  EXPECT_EQ(read.params.DpiX, 299);
  EXPECT_GT(read.params.DpiY, 0);  // no resolution: the screen's

  const Bytes grey16 = {0x12, 0x34, 0xAB, 0xCD};  // little-endian 0x3412, 0xCDAB
  for (const bool molli : {false, true}) {
    TiffBuilder builder;
    builder.Picture(2, 1, 1, 16, 1, grey16);
    if (molli) builder.Text(305, "Look@Molli v1.1 scanner");
    DirectRead grey;
    grey.Read(builder.Build());
    EXPECT_EQ(grey.bitmap.GetPixelRGB(0, 0).r, molli ? 0x41 : 0x34);
    EXPECT_EQ(grey.bitmap.GetPixelRGB(1, 0).r, molli ? 0xDA : 0xCD);
  }
}

// Damaged directories: each is refused (or, where the data allows, read)
// without reading or allocating beyond the file; the sanitizers watch.
TEST(TiffReader, DamagedDirectoriesAreRefusedCleanly) {
  const std::vector<std::function<void(TiffBuilder&)>> damage = {
      [](TiffBuilder& b) { b.Long(279, 0xFFFFFFF0); },                          // byte count past the end
      [](TiffBuilder& b) { b.Long(273, 0xFFFFFF00); },                          // offset past the end
      [](TiffBuilder& b) { b.Add(273, 4, {8, 9}).Add(279, 4, {0x7FFFFFFF}); },  // offsets without counts
      [](TiffBuilder& b) { b.Long(256, 0x7FFFFFFF); },                          // absurd width
      [](TiffBuilder& b) { b.Long(257, 0xFFFFFFFF); },                          // absurd height
      [](TiffBuilder& b) { b.Short(258, 65535); },                              // absurd depth
      [](TiffBuilder& b) { b.Short(277, 65535); },                              // absurd samples
      [](TiffBuilder& b) { b.Short(322, 0xFFF0).Short(323, 0xFFF0); },          // huge tiles
      [](TiffBuilder& b) { b.Short(322, 17).Short(323, 16); },                  // tile width not a multiple of 16
      [](TiffBuilder& b) { b.Short(259, 4).Short(262, 0); },                    // fax data that is no fax data
      [](TiffBuilder& b) { b.Short(259, 32773).Long(278, 1); },                 // PackBits runs past the rows
      [](TiffBuilder& b) { b.Short(262, 3).Short(258, 8); },                    // palette without a colour map
      [](TiffBuilder& b) { b.Short(284, 2); },                                  // planar with one strip
      [](TiffBuilder& b) { b.Add(320, 3, {0xFFFF}); },                          // a colour map of one entry
      [](TiffBuilder& b) { b.Short(34665, 0xFFFF); },                           // Exif directory outside
  };
  for (size_t i = 0; i < damage.size(); ++i) {
    TiffBuilder builder;
    builder.Picture(3, 2, 3, 8, 2, kRgb3x2);
    damage[i](builder);
    const Bytes file = builder.Build();
    SCOPED_TRACE("damage " + std::to_string(i));
    ExpectDecodesEveryWay(file, PageDecoder(0), 3);
    for (size_t cut = 0; cut < file.size(); cut += 7) DecodePage(Truncated(file, cut), 0);
  }
}

// A page this reader does not decode (here 2-bit grey and JPEG compression
// 7) is refused with its parameters filled; a parameter-only read of it
// succeeds.
TEST(TiffReader, UndecodedPagesAbortWithTheirParameters) {
  const Bytes two_bit = TiffBuilder().Picture(4, 2, 1, 2, 1, {0x1B, 0xE4}).Build();
  const Bytes jpeg = TiffBuilder().Picture(3, 2, 3, 8, 2, kRgb3x2, 7).Build();
  for (const Bytes& file : {two_bit, jpeg}) {
    DirectRead params_only;
    params_only.Read(file, false, true);
    EXPECT_FALSE(params_only.aborted);
    DirectRead full;
    full.Read(file);
    EXPECT_TRUE(full.aborted);
    EXPECT_GT(full.params.Width, 0);
    EXPECT_EQ(full.params.Height, 2);
    EXPECT_EQ(full.pages, 1);
  }
}

TEST(TiffReader, PagesBeyondTheChainAndEmptyFiles) {
  const Bytes file = TiffBuilder().Picture(3, 2, 3, 8, 2, kRgb3x2).Build();
  DirectRead beyond;
  beyond.params.TiffPageIndex = 1;
  beyond.Read(file);
  EXPECT_FALSE(beyond.aborted);
  EXPECT_EQ(beyond.pages, 1);
  EXPECT_EQ(beyond.bitmap.Width(), 0);

  Bytes empty = {'I', 'I', 42, 0, 0, 0, 0, 0};
  DirectRead nothing;
  nothing.Read(empty);
  EXPECT_FALSE(nothing.aborted);
  EXPECT_EQ(nothing.pages, 0);

  Bytes big_tiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
  DirectRead refused;
  refused.Read(big_tiff);
  EXPECT_TRUE(refused.aborted);
}

}  // namespace
}  // namespace snaphook::testing
