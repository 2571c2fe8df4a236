#include "platform/gdi/metafile.h"

#include <algorithm>

#include "platform/gdi/metafile_player.h"
#include "platform/toolkit/sticky_reader.h"
#include "platform/toolkit/stream.h"

namespace snaphook::gdi {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;
constexpr uint16_t kWmfHeaderWords = 9;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kEmrHeader = 1;
constexpr size_t kEmfHeaderMinimum = 88;
// Files beyond this are not metafiles anyone draws; reading them whole
// would only cost memory.
constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

// The 18-byte WMF header: type 1 (memory) or 2 (disk), 9 header words.
bool ReadWmfHeader(toolkit::StickyReader& in, TMetafile::Frame& frame) {
  const uint16_t type = in.U16LE();
  const uint16_t header_words = in.U16LE();
  in.U16LE();  // version
  in.U32LE();  // size in words
  frame.Handles = in.U16LE();
  in.U32LE();  // largest record
  in.U16LE();  // unused
  frame.RecordsOffset = in.Position();
  return in.ok() && (type == 1 || type == 2) && header_words == kWmfHeaderWords;
}

// A plain WMF has no size of its own: its first SETWINDOWEXT gives it.
bool FindWindowExtent(std::span<const uint8_t> bytes, TMetafile::Frame& frame) {
  toolkit::StickyReader in(bytes);
  in.Seek(frame.RecordsOffset);
  while (in.ok() && in.Remaining() >= 6) {
    const uint32_t words = in.U32LE();
    const uint16_t function = in.U16LE();
    if (words < 3 || uint64_t{words} * 2 - 6 > in.Remaining() || function == kWmfEof) return false;
    toolkit::StickyReader params = in.Sub(size_t{words} * 2 - 6);
    if (function == kWmfSetWindowExt) {
      frame.Bottom = params.I16LE();
      frame.Right = params.I16LE();
      return params.ok();
    }
  }
  return false;
}

bool ReadEmfHeader(toolkit::StickyReader& in, TMetafile::Frame& frame) {
  const uint32_t type = in.U32LE();
  const uint32_t size = in.U32LE();
  const int32_t bounds[4] = {in.I32LE(), in.I32LE(), in.I32LE(), in.I32LE()};
  frame.Left = in.I32LE();
  frame.Top = in.I32LE();
  frame.Right = in.I32LE();
  frame.Bottom = in.I32LE();
  const uint32_t signature = in.U32LE();
  in.U32LE();  // version
  in.U32LE();  // bytes
  in.U32LE();  // records
  frame.Handles = in.U16LE();
  in.U16LE();
  in.Skip(12);  // description, palette entries
  frame.DeviceWidth = in.I32LE();
  frame.DeviceHeight = in.I32LE();
  frame.DeviceMmWidth = in.I32LE();
  frame.DeviceMmHeight = in.I32LE();
  if (!in.ok() || type != kEmrHeader || signature != kEmfSignature || size < kEmfHeaderMinimum || size % 4 != 0 ||
      size > in.Size())
    return false;
  frame.RecordsOffset = size;
  if (frame.DeviceWidth <= 0 || frame.DeviceHeight <= 0 || frame.DeviceMmWidth <= 0 || frame.DeviceMmHeight <= 0) {
    // A reference device of 96 dpi, as a screen.
    frame.DeviceWidth = 1920;
    frame.DeviceHeight = 1080;
    frame.DeviceMmWidth = 508;
    frame.DeviceMmHeight = 286;
  }
  if (frame.Right <= frame.Left || frame.Bottom <= frame.Top) {
    // No frame: the bounds (inclusive device pixels) in 0.01 mm, in
    // floating point since the product of two header fields need not fit
    // 64 bits; the result is clamped to what a 32-bit frame could say.
    const auto to_frame = [](int64_t pixels, int64_t mm, int64_t device) {
      const double v = double(pixels) * double(mm) * 100.0 / double(device);
      return static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    };
    frame.Left = to_frame(bounds[0], frame.DeviceMmWidth, frame.DeviceWidth);
    frame.Top = to_frame(bounds[1], frame.DeviceMmHeight, frame.DeviceHeight);
    frame.Right = to_frame(int64_t{bounds[2]} + 1, frame.DeviceMmWidth, frame.DeviceWidth);
    frame.Bottom = to_frame(int64_t{bounds[3]} + 1, frame.DeviceMmHeight, frame.DeviceHeight);
  }
  return true;
}

}  // namespace

void TMetafile::LoadFromFile(const std::string& file_name) {
  Clear();
  toolkit::TFileStream stream(file_name, toolkit::TFileMode::fmOpenRead, toolkit::TShareMode::fmShareDenyWrite);
  const int64_t size = stream.Size();
  if (size <= 0 || size > kMaxFileBytes) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (stream.Read(bytes.data(), size) != size) return;
  LoadFromBytes(std::move(bytes));
}

void TMetafile::Clear() {
  bytes_.clear();
  enhanced_ = false;
  frame_ = {};
}

bool TMetafile::LoadFromBytes(std::vector<uint8_t> bytes) {
  Clear();
  toolkit::StickyReader in(bytes);
  Frame frame;
  bool enhanced = false;
  bool loaded = false;
  if (bytes.size() >= 4 && in.U32LE() == kPlaceableKey) {
    in.U16LE();  // handle
    frame.Left = in.I16LE();
    frame.Top = in.I16LE();
    frame.Right = in.I16LE();
    frame.Bottom = in.I16LE();
    frame.Inch = in.U16LE();
    in.Skip(6);  // reserved, checksum
    loaded = in.ok() && in.Position() == kPlaceableHeaderSize && ReadWmfHeader(in, frame);
  } else if (toolkit::StickyReader emf(bytes); ReadEmfHeader(emf, frame)) {
    enhanced = true;
    loaded = true;
  } else {
    frame = {};  // the failed EMF attempt wrote into it
    toolkit::StickyReader wmf(bytes);
    loaded = ReadWmfHeader(wmf, frame) && FindWindowExtent(bytes, frame);
  }
  if (!loaded) return false;
  bytes_ = std::move(bytes);
  enhanced_ = enhanced;
  frame_ = frame;
  return true;
}

// Resolutions are kept to what a screen could have, so that a 32-bit
// extent times a resolution stays within 64 bits.
void TMetafile::SetPixelsPerInch(int x, int y) {
  constexpr int kMaxDpi = 100000;
  dpi_x_ = x > 0 ? std::min(x, kMaxDpi) : 96;
  dpi_y_ = y > 0 ? std::min(y, kMaxDpi) : 96;
}

int64_t TMetafile::Width() const {
  if (Empty()) return 0;
  const int64_t extent = frame_.Right - frame_.Left;
  if (enhanced_) return extent * dpi_x_ / 2540;
  return frame_.Inch ? extent * dpi_x_ / frame_.Inch : extent;
}

int64_t TMetafile::Height() const {
  if (Empty()) return 0;
  const int64_t extent = frame_.Bottom - frame_.Top;
  if (enhanced_) return extent * dpi_y_ / 2540;
  return frame_.Inch ? extent * dpi_y_ / frame_.Inch : extent;
}

TMetafilePlayResult TMetafile::Draw(TCanvas& canvas, const TRect& rect) const {
  if (Empty() || rect.IsEmpty()) return TMetafilePlayResult::kEmpty;
  const TPen pen = canvas.Pen;
  const TBrush brush = canvas.Brush;
  const TClipState clip = canvas.SaveClip();
  const TBackgroundMode mode = canvas.BackgroundMode;
  const toolkit::TColor background = canvas.BackgroundColor;
  const int rop2 = canvas.Rop2;
  const TMetafilePlayResult result =
      enhanced_ ? PlayEmf(bytes_, frame_, canvas, rect) : PlayWmf(bytes_, frame_, canvas, rect);
  canvas.Pen = pen;
  canvas.Brush = brush;
  canvas.RestoreClip(clip);
  canvas.BackgroundMode = mode;
  canvas.BackgroundColor = background;
  canvas.Rop2 = rop2;
  return result;
}

}  // namespace snaphook::gdi
