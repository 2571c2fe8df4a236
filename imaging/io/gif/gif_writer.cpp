// The GIF writer: one frame with a global colour table of 2^depth entries,
// a graphic control extension, the LZW image data through the encoder slot,
// one comment extension and the trailer.
//
// Failure model: the abort flag only. Pictures wider or higher than the
// format's 16-bit fields (or empty) are refused before anything is written;
// a missing encoder stops after the image descriptor; a short write sets the
// flag and writing goes on to the next progress step.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "imaging/colour/colour_operations.h"
#include "imaging/convert/layout_conversion.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/gif/gif_format.h"
#include "imaging/io/gif/gif_pixels.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/quantize/iequantizer.h"
#include "imaging/storage/iebitmap.h"

namespace snaphook::gif {
namespace {

constexpr int32_t RgbOf(const TIEColorTriple& c) { return (c.r << 16) | (c.g << 8) | c.b; }

// The frame as indexes with its palette, and how to find a colour's index.
struct IndexedFrame {
  std::vector<uint8_t> indexes;
  std::array<TIEColorTriple, kMaxColors> palette{};
  std::unique_ptr<TIEQuantizer> quantizer;  // null for a two-colour frame

  int IndexOf(const TIEColorTriple& colour) const {
    return quantizer ? quantizer->PaletteIndexOf(colour) : NearestPaletteIndex(palette.data(), 2, RgbOf(colour));
  }
};

std::unique_ptr<TIEBitmap> CopyAs(TIEBitmap& bitmap, TIEPixelLayout layout) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(&bitmap);
  SetPixelLayout(*copy, layout);
  return copy;
}

// Depth 1: black and white. A picture of exactly two colours keeps its
// darker one as black; others are converted to bilevel.
void IndexTwoColours(TIEBitmap& bitmap, IndexedFrame& frame) {
  std::unique_ptr<TIEBitmap> converted;
  if (bitmap.PixelLayout() != ieplBilevel) {
    TIEColorTriple colour0, colour1;
    converted = ReduceToTwoColours(bitmap, colour0, colour1);
    if (!converted) converted = CopyAs(bitmap, ieplBilevel);
  }
  TIEBitmap& source = converted ? *converted : bitmap;
  const int width = source.Width();
  for (int y = 0; y < source.Height(); ++y)
    SpreadBilevelRow(source.RowPointer(y), frame.indexes.data() + static_cast<size_t>(y) * width, width);
  frame.palette[0] = CreateRGB(0, 0, 0);
  frame.palette[1] = CreateRGB(255, 255, 255);
}

// Other depths: the quantizer's palette of 2^depth colours.
void IndexTrueColour(TIEBitmap& bitmap, int depth, IndexedFrame& frame) {
  std::unique_ptr<TIEBitmap> converted;
  if (bitmap.PixelLayout() != ieplRGB24) converted = CopyAs(bitmap, ieplRGB24);
  TIEBitmap& source = converted ? *converted : bitmap;
  frame.quantizer = std::make_unique<TIEQuantizer>(source, frame.palette.data(), 1 << depth);
  const int width = source.Width();
  for (int y = 0; y < source.Height(); ++y) {
    const uint8_t* row = source.RowPointer(y);
    uint8_t* out = frame.indexes.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const TIEColorTriple pixel{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
      out[x] = static_cast<uint8_t>(frame.quantizer->PaletteIndexOf(pixel));
    }
  }
}

// Bytes gathered for one write, so that a short write is noticed once.
class Block {
public:
  void U8(int value) { bytes_.push_back(static_cast<uint8_t>(value)); }
  void U16(int value) {
    U8(value & 0xFF);
    U8((value >> 8) & 0xFF);
  }
  void Append(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
  }
  void WriteTo(toolkit::TStream& stream, TIOCodecAbort& abort) {
    const auto size = static_cast<int64_t>(bytes_.size());
    if (stream.Write(bytes_.data(), size) != size) abort.Set();
    bytes_.clear();
  }

private:
  std::vector<uint8_t> bytes_;
};

// The first six characters of the signature; a shorter one is completed
// from "GIF89a".
void PutSignature(Block& out, const std::string& signature) {
  static constexpr char kDefault[] = "GIF89a";
  for (size_t i = 0; i < kSignatureBytes; ++i) out.U8(i < signature.size() ? signature[i] : kDefault[i]);
}

class GifWriter {
public:
  GifWriter(TIOCodecWriteCall& call, TIOCodecAbort& abort)
      : call_(call), params_(*call.Params), bitmap_(call.Bitmap), abort_(abort),
        depth_(std::clamp(params_.BitsPerSample, 1, 8)) {}

  void Run() {
    if (!Report(0)) return;
    const int width = bitmap_.Width();
    const int height = bitmap_.Height();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
      abort_.Set();
      return;
    }
    frame_.indexes.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (depth_ == 1)
      IndexTwoColours(bitmap_, frame_);
    else
      IndexTrueColour(bitmap_, depth_, frame_);
    if (!Report(30)) return;
    WriteHeaders(width, height);
    if (!Report(70)) return;
    const TGifLzwEncodeProc encode = params_.ActiveGifLzwEncoder();
    if (!encode) {
      abort_.Set();
      return;
    }
    encode(call_.Stream, height, width, params_.GifInterlaced, frame_.indexes.data(), depth_);
    frame_ = {};
    WriteComments();
    Block trailer;
    trailer.U8(kTrailer);
    trailer.WriteTo(call_.Stream, abort_);
    Report(100);
  }

private:
  bool Report(int percent) {
    if (call_.Progress.OnProgress) call_.Progress.OnProgress(call_.Progress.Sender, percent);
    return !abort_.IsSet();
  }

  void WriteHeaders(int width, int height);
  void WriteComments();

  TIOCodecWriteCall& call_;
  TIOParamsVals& params_;
  TIEBitmap& bitmap_;
  TIOCodecAbort& abort_;
  const int depth_;
  IndexedFrame frame_;
};

// Header, global table, graphic control extension and image descriptor. The
// screen is made to cover the frame at its position; a position that would
// push the frame past the 16-bit screen is moved back.
void GifWriter::WriteHeaders(int width, int height) {
  const int left = std::clamp(params_.GifFrameLeft, 0, kMaxSide - width);
  const int top = std::clamp(params_.GifFrameTop, 0, kMaxSide - height);
  const int bits = depth_ - 1;
  Block out;
  PutSignature(out, params_.GifSignature);
  out.U16(left + width);
  out.U16(top + height);
  out.U8(kTableFlag | (bits << 4) | bits);
  out.U8(frame_.IndexOf(params_.GifBackgroundColor));
  out.U8(0);  // aspect
  for (int i = 0; i < (1 << depth_); ++i) {
    const TIEColorTriple& c = frame_.palette[static_cast<size_t>(i)];
    out.U8(c.r);
    out.U8(c.g);
    out.U8(c.b);
  }
  out.U8(kExtensionIntroducer);
  out.U8(kGraphicControlLabel);
  out.U8(4);
  out.U8((params_.GifTransparent ? kTransparencyFlag : 0) | kDisposeToBackground);
  out.U16(std::clamp(params_.GifDelay, 0, 0xFFFF));
  out.U8(frame_.IndexOf(params_.GifTransparentColor));
  out.U8(0);
  out.U8(kImageIntroducer);
  out.U16(left);
  out.U16(top);
  out.U16(width);
  out.U16(height);
  out.U8(params_.GifInterlaced ? kInterlaceFlag : 0);
  out.WriteTo(call_.Stream, abort_);
}

// One comment extension, always: each line in sub-blocks of at most 255
// bytes (a length byte of 0 would end the extension), empty lines left out.
void GifWriter::WriteComments() {
  Block out;
  out.U8(kExtensionIntroducer);
  out.U8(kCommentLabel);
  for (int i = 0; i < params_.GifComments.Count(); ++i) {
    const std::string& line = params_.GifComments[i];
    for (size_t at = 0; at < line.size(); at += kMaxSubBlockBytes) {
      const size_t length = std::min<size_t>(kMaxSubBlockBytes, line.size() - at);
      out.U8(static_cast<int>(length));
      out.Append(line.data() + at, length);
    }
  }
  out.U8(0);
  out.WriteTo(call_.Stream, abort_);
}

}  // namespace

void WriteGif(TIOCodecWriteCall& call) {
  // The writer raises nothing either: a stream or an allocation that fails
  // sets the abort flag.
  RunWriterBoundary(call.Progress, [&](TIOCodecAbort& abort) {
    GifWriter writer(call, abort);
    writer.Run();
  });
}

}  // namespace snaphook::gif
