// The GIF reader: walks the blocks of the file, describes the wanted frame
// in the parameters, decodes its indexes through the LZW slot and turns them
// into picture rows and mask values. Every other frame is skipped by its
// sub-block lengths; comments are gathered from the whole file.
//
// Failure model: nothing leaves the reader but the abort flag. A full load
// sets it for a file that is not a GIF or ends after its colour table, for a
// frame that cannot be decoded (implausible size, no colour table, LZW
// failure or no decoder installed) and for a wanted frame the file does not
// have; the picture is then left as it was. A parameter-only read still
// counts the frames and describes the wanted one.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "imaging/io/codec_support.h"
#include "imaging/io/gif/gif_format.h"
#include "imaging/io/gif/gif_pixels.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "imaging/view/ieview.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::gif {
namespace {

// The densest LZW data: one 12-bit code names a string of at most 4096
// indexes, so a byte can describe at most 4096 / 1.5 pixels.
constexpr uint64_t kMostPixelsPerByte = 4096 * 8 / 12 + 1;

// The graphic control record; all zeros until a frame's extension is read.
struct GraphicControl {
  uint8_t packed = 0;
  uint16_t delay = 0;
  uint8_t transparent = 0;

  bool Transparent() const { return (packed & kTransparencyFlag) != 0; }
};

struct FrameDescriptor {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t packed = 0;

  bool HasTable() const { return (packed & kTableFlag) != 0; }
  bool Interlaced() const { return (packed & kInterlaceFlag) != 0; }
  int TableBits() const { return packed & kTableBitsMask; }
};

class GifReader {
public:
  GifReader(TIOCodecReadCall& call, TIOCodecAbort& abort)
      : call_(call), params_(*call.Params), abort_(abort), stream_(call.Stream),
        start_(call.Stream.Position()),
        limit_(call.DataLength > 0 ? static_cast<uint64_t>(call.DataLength) : UINT64_MAX),
        wanted_(params_.GifFrameIndex) {
    Reopen();
  }

  void Run() {
    if (!Report(0)) return;
    if (!ReadHeader()) {
      abort_.Set();
      return;
    }
    ReadBlocks();
    params_.GifFrameCount = counter_;
    call_.Count = counter_;
    // A full load that found no wanted frame has no picture to show.
    if (!call_.ParamsOnly && !wanted_decoded_) abort_.Set();
    if (!abort_.IsSet()) Report(100);
  }

private:
  // Reports a percentage; false once the abort flag is set.
  bool Report(int percent) {
    if (call_.Progress.OnProgress) call_.Progress.OnProgress(call_.Progress.Sender, percent);
    return !abort_.IsSet();
  }

  // A fresh reader at the stream's position (after the LZW routine moved it),
  // still bounded by the image's extent.
  void Reopen() {
    const auto used = static_cast<uint64_t>(std::max<int64_t>(stream_.Position() - start_, 0));
    in_.emplace(stream_, limit_ == UINT64_MAX ? limit_ : limit_ - std::min(used, limit_));
  }

  bool ReadHeader();
  void ReadColorTable(ColorTable& table, int bits);
  void ReadBlocks();
  void ReadExtension();
  void ReadGraphicControl();
  void ReadComment();
  void SkipSubBlocks();
  bool ReadImage();
  void DescribeFrame(const FrameDescriptor& frame, const ColorTable& table);
  bool DecodeFrame(const FrameDescriptor& frame, const ColorTable& table);
  void StorePicture(const FrameDescriptor& frame, const ColorTable& table, const uint8_t* indexes);

  TIOCodecReadCall& call_;
  TIOParamsVals& params_;
  TIOCodecAbort& abort_;
  toolkit::TStream& stream_;
  const int64_t start_;
  const uint64_t limit_;
  std::optional<toolkit::StreamStickyReader> in_;
  ColorTable global_;
  ColorTable local_;
  GraphicControl control_;
  const int32_t wanted_;
  int32_t counter_ = 0;
  bool wanted_decoded_ = false;
};

bool GifReader::ReadHeader() {
  std::array<uint8_t, kSignatureBytes> signature{};
  in_->Read(signature.data(), signature.size());
  const uint16_t screen_width = in_->U16LE();
  const uint16_t screen_height = in_->U16LE();
  const uint8_t packed = in_->U8();
  const uint8_t background = in_->U8();
  const uint8_t aspect = in_->U8();
  if (!in_->ok() || std::memcmp(signature.data(), kSignature, 3) != 0) return false;

  params_.GifSignature.assign(reinterpret_cast<const char*>(signature.data()), signature.size());
  params_.GifScreenWidth = screen_width;
  params_.GifScreenHeight = screen_height;
  params_.GifAspect = aspect;
  params_.DpiX = ScreenDpiX();
  params_.DpiY = ScreenDpiY();
  params_.SamplesPerPixel = 1;
  // The table size is kept even when the file has no global table.
  global_.bits = packed & kTableBitsMask;
  if (packed & kTableFlag) {
    ReadColorTable(global_, global_.bits);
    params_.GifBackgroundColor = global_.entries[background];
  }
  // A file that ends here holds no image.
  return in_->ok() && !in_->AtEnd();
}

// Reads 2^(bits + 1) red, green, blue entries; the rest of the table is black.
void GifReader::ReadColorTable(ColorTable& table, int bits) {
  std::array<uint8_t, 3 * kMaxColors> rgb{};
  table.bits = bits;
  table.present = true;
  in_->Read(rgb.data(), static_cast<size_t>(3 * table.Count()));
  for (int i = 0; i < kMaxColors; ++i) {
    const size_t at = static_cast<size_t>(3 * i);
    table.entries[static_cast<size_t>(i)] = CreateRGB(rgb[at], rgb[at + 1], rgb[at + 2]);
  }
}

void GifReader::ReadBlocks() {
  while (!abort_.IsSet()) {
    const uint8_t introducer = in_->U8();
    // An introducer that is the data's last byte ends it like a trailer.
    if (!in_->ok() || in_->AtEnd() || introducer == kTrailer) return;
    if (introducer == kExtensionIntroducer) {
      ReadExtension();
    } else if (introducer == kImageIntroducer) {
      if (!ReadImage()) return;
    }
    // Any other byte is skipped.
  }
}

void GifReader::ReadExtension() {
  const uint8_t label = in_->U8();
  if (label == kGraphicControlLabel && counter_ == wanted_) {
    ReadGraphicControl();
  } else if (label == kCommentLabel) {
    ReadComment();
  } else {
    SkipSubBlocks();
  }
}

// The record is the first four bytes of the first sub-block; a block of
// another size is read as far as it goes and the rest skipped, so the blocks
// that follow stay in step.
void GifReader::ReadGraphicControl() {
  const uint8_t size = in_->U8();
  std::array<uint8_t, 4> record{};
  const size_t taken = std::min<size_t>(size, record.size());
  in_->Read(record.data(), taken);
  in_->Skip(size - taken);
  control_.packed = record[0];
  control_.delay = static_cast<uint16_t>(record[1] | (record[2] << 8));
  control_.transparent = record[3];
  SkipSubBlocks();
}

// Each sub-block is one line, cut at its first zero byte; lines that come
// out empty are left out.
void GifReader::ReadComment() {
  std::array<char, kMaxSubBlockBytes> text{};
  for (;;) {
    const uint8_t length = in_->U8();
    if (!in_->ok() || length == 0) return;
    if (!in_->Read(text.data(), length)) return;
    const auto* zero = static_cast<const char*>(std::memchr(text.data(), 0, length));
    const size_t size = zero ? static_cast<size_t>(zero - text.data()) : length;
    if (size > 0) params_.GifComments.Add(std::string(text.data(), size));
  }
}

void GifReader::SkipSubBlocks() {
  for (;;) {
    const uint8_t length = in_->U8();
    if (!in_->ok() || length == 0 || !in_->Skip(length)) return;
  }
}

// Reads one image descriptor and its table; decodes the frame when it is the
// wanted one and skips it otherwise. False stops the block loop.
bool GifReader::ReadImage() {
  FrameDescriptor frame;
  frame.left = in_->U16LE();
  frame.top = in_->U16LE();
  frame.width = in_->U16LE();
  frame.height = in_->U16LE();
  frame.packed = in_->U8();
  // Local tables of every frame are read, so that the stream stays in step.
  local_.present = false;
  if (frame.HasTable()) ReadColorTable(local_, frame.TableBits());
  if (!in_->ok()) return false;

  if (counter_ != wanted_) {
    in_->U8();  // LZW minimum code size
    SkipSubBlocks();
    ++counter_;
    return true;
  }
  if (!Report(30)) return false;
  const ColorTable& table = frame.HasTable() ? local_ : global_;
  DescribeFrame(frame, table);
  if (call_.ParamsOnly) {
    in_->U8();
    SkipSubBlocks();
  } else if (!DecodeFrame(frame, table)) {
    abort_.Set();
    return false;
  }
  ++counter_;
  return !abort_.IsSet();
}

void GifReader::DescribeFrame(const FrameDescriptor& frame, const ColorTable& table) {
  params_.GifTransparentColor = table.entries[control_.transparent];
  params_.GifFrameLeft = frame.left;
  params_.GifFrameTop = frame.top;
  params_.Width = frame.width;
  params_.Height = frame.height;
  params_.GifDelay = control_.delay;
  params_.GifTransparent = control_.Transparent();
  params_.GifInterlaced = frame.Interlaced();
  params_.BitsPerSample = table.bits + 1;
  // A frame without any colour table has black entries.
  params_.SetColorMap(table.entries.data(), table.Count());
}

// Decodes the wanted frame into the picture; false when it cannot be.
bool GifReader::DecodeFrame(const FrameDescriptor& frame, const ColorTable& table) {
  if (!table.present) return false;
  in_->SyncStream();
  const int64_t data_start = stream_.Position();
  const auto available = static_cast<int64_t>(in_->Left());
  if (!DeclaredPictureIsPlausible(frame.width, frame.height, available, kMostPixelsPerByte, call_.MaxPixels))
    return false;
  const TGifLzwDecodeProc decode = params_.ActiveGifLzwDecoder();
  if (!decode) return false;

  const size_t count = size_t{frame.width} * frame.height;
  // Zeroed: pixels the data does not reach show entry 0.
  const auto indexes = std::make_unique<uint8_t[]>(count);
  decode(stream_, frame.height, frame.width, frame.Interlaced(), indexes.get());
  // The routine puts the stream back when it fails.
  if (stream_.Position() == data_start) return false;
  Reopen();
  if (!Report(70)) return true;
  StorePicture(frame, table, indexes.get());
  wanted_decoded_ = true;
  return true;
}

void GifReader::StorePicture(const FrameDescriptor& frame, const ColorTable& table, const uint8_t* indexes) {
  const int width = frame.width;
  const int height = frame.height;
  const bool bilevel = IsBlackAndWhite(table);
  TIEBitmap& bitmap = call_.Bitmap;
  bitmap.Allocate(width, height, bilevel ? ieplBilevel : ieplRGB24);
  const PaletteLookup lookup(table);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = indexes + static_cast<size_t>(y) * static_cast<size_t>(width);
    if (bilevel) {
      PackBilevelRow(row, bitmap.RowPointer(y), width);
    } else {
      lookup.ExpandRow(row, bitmap.RowPointer(y), width);
    }
  }
  if (call_.NoAlphaMask) return;
  if (!call_.Mask) call_.Mask = new TIEMask();
  TIEMask& mask = *call_.Mask;
  mask.Allocate(width, height, 8);
  mask.Fill(255);
  if (control_.Transparent()) MarkTransparent(indexes, width, height, control_.transparent, mask);
}

}  // namespace

void ReadGif(TIOCodecReadCall& call) {
  RunReaderBoundary(call.Progress, [&](TIOCodecAbort& abort) {
    GifReader reader(call, abort);
    reader.Run();
  });
}

}  // namespace snaphook::gif
