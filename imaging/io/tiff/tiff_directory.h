#pragma once
// The structure of a TIFF file as the reader walks it: the header, the chain
// of image file directories, and typed access to their entries' values in
// either byte order. Every read goes through TiffData, which refuses any
// range outside the bytes the image occupies, so counts and offsets taken
// from the file can make nothing read or allocate beyond them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/toolkit/stream.h"

namespace snaphook::tiff {

// Tags the codec reads or writes.
enum Tag : uint16_t {
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kDocumentName = 269,
  kImageDescription = 270,
  kMake = 271,
  kModel = 272,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfiguration = 284,
  kPageName = 285,
  kXPosition = 286,
  kYPosition = 287,
  kT4Options = 292,
  kT6Options = 293,
  kResolutionUnit = 296,
  kPageNumber = 297,
  kSoftware = 305,
  kDateTime = 306,
  kPredictor = 317,
  kWhitePoint = 318,
  kPrimaryChromaticities = 319,
  kColorMap = 320,
  kTileWidth = 322,
  kTileLength = 323,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kInkSet = 332,
  kExtraSamples = 338,
  kSampleFormat = 339,
  kJpegProc = 512,
  kJpegInterchangeFormat = 513,
  kJpegInterchangeFormatLength = 514,
  kYCbCrCoefficients = 529,
  kYCbCrPositioning = 531,
  kReferenceBlackWhite = 532,
  kCopyright = 33432,
  kExifIfd = 34665,
};

// Field types of TIFF 6.0.
enum FieldType : uint16_t {
  kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6, kUndefined = 7, kSShort = 8,
  kSLong = 9, kSRational = 10, kFloat = 11, kDouble = 12,
};

// Bytes of one value of `type`; 0 for unknown types.
uint32_t FieldTypeSize(uint16_t type);

// The bytes of the image as file offsets see them. Offsets count from
// `origin` (a stream position); the image occupies stream positions
// [start, end).
class TiffData {
public:
  TiffData(toolkit::TStream& stream, int64_t origin, int64_t start, int64_t end);

  // Copies `count` bytes at file offset `offset`; false (nothing read) when
  // any of them lies outside the image.
  bool Read(uint64_t offset, void* out, size_t count);
  // Whether [offset, offset + count) lies inside the image.
  bool Contains(uint64_t offset, uint64_t count) const;
  // The bytes themselves when the stream is a memory stream (no copy),
  // valid while the stream is unchanged; empty otherwise or outside.
  std::span<const uint8_t> View(uint64_t offset, size_t count);
  // How many bytes from `offset` lie inside the image (0 outside).
  uint64_t Available(uint64_t offset) const;
  // The file offset just past the image.
  uint64_t End() const { return end_; }
  uint64_t Begin() const { return begin_; }
  toolkit::TStream& Stream() { return stream_; }
  int64_t Origin() const { return origin_; }

private:
  toolkit::TStream& stream_;
  toolkit::TMemoryStream* memory_;
  int64_t origin_;
  uint64_t begin_;  // file offsets [begin_, end_) are inside the image
  uint64_t end_;
};

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t field[4] = {};  // the value field as stored
};

// One image file directory and the values of its entries.
class Directory {
public:
  Directory(TiffData& data, bool big_endian) : data_(data), big_endian_(big_endian) {}

  // Reads the entries of the directory at `offset`; false when they do not
  // lie whole inside the data.
  bool Load(uint64_t offset);

  const Entry* Find(uint16_t tag) const;
  bool Has(uint16_t tag) const { return Find(tag) != nullptr; }

  // Element `index` of an integer or rational value (rationals: the
  // quotient, truncated); nullopt when the tag is missing or the element is
  // outside the value or the data.
  std::optional<int64_t> Integer(uint16_t tag, uint32_t index = 0) const;
  int64_t Integer(uint16_t tag, uint32_t index, int64_t fallback) const {
    return Integer(tag, index).value_or(fallback);
  }
  // Element `index` as a double: rationals as the quotient (a zero
  // denominator counts as 1), integers as they are; 0 when missing.
  double Real(uint16_t tag, uint32_t index = 0) const;
  // Every element (at most `limit`; fewer when the data ends).
  std::vector<uint64_t> Integers(uint16_t tag, uint32_t limit) const;
  // ASCII text up to its first zero (at most `limit` bytes).
  std::string Text(uint16_t tag, uint32_t limit = 65536) const;
  // The value's bytes as stored (at most `limit`).
  std::vector<uint8_t> Raw(uint16_t tag, uint32_t limit) const;
  uint32_t Count(uint16_t tag) const {
    const Entry* entry = Find(tag);
    return entry ? entry->count : 0;
  }

  bool BigEndian() const { return big_endian_; }
  uint64_t Next() const { return next_; }
  const std::vector<Entry>& Entries() const { return entries_; }

private:
  // The bytes of elements [first, first + count) of the entry's value.
  bool ValueBytes(const Entry& entry, uint64_t first, uint64_t count, uint8_t* out) const;
  uint64_t Unsigned(const uint8_t* bytes, uint32_t size) const;
  std::optional<double> Element(const Entry& entry, uint32_t index) const;

  TiffData& data_;
  bool big_endian_;
  std::vector<Entry> entries_;
  uint64_t next_ = 0;
};

struct Header {
  bool big_endian = false;
  uint64_t first_directory = 0;
};

// "II" or "MM", then 42 (BigTIFF's 43 is refused), then the first offset.
std::optional<Header> ReadHeader(TiffData& data);

// The offsets of the directories of the chain, in order. The walk ends at
// an offset of 0, at an offset outside the data or one already visited (a
// loop), or where a directory cannot be read whole.
std::vector<uint64_t> WalkChain(TiffData& data, const Header& header);

}  // namespace snaphook::tiff
