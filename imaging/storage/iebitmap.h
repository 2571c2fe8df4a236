#pragma once
// TIEBitmap: the picture container of the image library. Pixels live in one
// heap block (ieblMemory, rows bottom-up), in a memory-mapped temporary file
// (ieblMappedFile, rows top-down, reached through a window of mapped rows) or
// inside a toolkit TBitmap (ieblTBitmap). RowPointer(y), y = 0 the top row,
// is the same in all three.
//
// Sizes: RowBytes must fit 31 bits and RowBytes x Height is computed in 64
// bits and limited to kMaxImageBytes; a size that cannot be held raises
// toolkit::EOutOfMemory. Nothing wraps around.
//
// Mapped-file rows: the file is mapped in windows of 8 MiB that start at a
// 64 KiB boundary; RowPointer only remaps when the row leaves the window, so
// a row pointer stays valid at least until the next RowPointer call (the
// contract callers rely on) and usually much longer. Only one window is
// mapped at a time, so resident memory stays small for any picture size.
//
// Location rules: a picture smaller than MemoryThreshold() (half the free
// physical memory, 64-bit) moves from ieblMappedFile to ieblMemory for good;
// a temporary file that cannot be created or sized moves it there too,
// silently. Moving between locations keeps pixels, palette and alpha
// channel; resizing keeps the shared area and palette and drops the alpha
// channel.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/core/types.h"
#include "imaging/storage/iememorymapped.h"
#include "imaging/storage/ierows.h"
#include "platform/toolkit/color.h"
#include "platform/toolkit/component.h"

namespace snaphook {

namespace gdi {
class TBitmap;
class TCanvas;
}  // namespace gdi

class TIEDibbitmap;
class TIEMask;

enum TIEBitmapLocation : uint8_t {
  ieblMemory = 0,
  ieblMappedFile = 1,
  ieblTBitmap = 2,
};

class TIEBaseBitmap : public toolkit::TObject {
public:
  virtual uint8_t* RowPointer(int y) = 0;
  virtual int BitsPerPixel() const = 0;
  virtual int Height() const = 0;
  virtual int Width() const = 0;
  virtual TIEPixelLayout PixelLayout() const = 0;
  virtual int RowBytes() const = 0;
  virtual void Allocate(int width, int height, TIEPixelLayout layout) = 0;
  virtual void Assign(toolkit::TObject* source) = 0;
};

// Pictures of at least this many bytes go to a mapped file: half the free
// physical memory, or 8 MiB when that is unknown. Computed in 64 bits.
uint64_t DefaultMemoryThreshold();
// Test and benchmark hook: the threshold every TIEBitmap constructed
// afterwards takes instead of the one from the memory status (nullopt
// restores the normal rule).
void SetMemoryThresholdOverride(std::optional<uint64_t> threshold);

class TIEBitmap : public TIEBaseBitmap {
public:
  TIEBitmap();
  // A picture with its own threshold (tests and benchmarks use a small one
  // to exercise the mapped file on small pictures).
  explicit TIEBitmap(uint64_t memory_threshold);
  ~TIEBitmap() override;
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // TIEBaseBitmap
  uint8_t* RowPointer(int y) override;
  int BitsPerPixel() const override { return bits_per_pixel_; }
  int Height() const override { return height_; }
  int Width() const override { return width_; }
  TIEPixelLayout PixelLayout() const override { return layout_; }
  int RowBytes() const override { return row_bytes_; }
  void Allocate(int width, int height, TIEPixelLayout layout) override;
  // From a TIEBitmap or a gdi::TBitmap; any other source is ignored.
  void Assign(toolkit::TObject* source) override;

  void FreeImage();
  void SetWidth(int width);
  void SetHeight(int height);
  TIEBitmapLocation Location() const { return location_; }
  void SetLocation(TIEBitmapLocation location);
  uint64_t MemoryThreshold() const { return memory_threshold_; }
  bool Full() const { return full_; }
  void SetFull(bool full) { full_ = full; }

  // 256 entries while the layout is ieplPalette8, else null.
  TIEColorTriple* Palette() { return palette_.get(); }
  const TIEColorTriple* Palette() const { return palette_.get(); }
  int PaletteCount() const { return palette_count_; }

  // The toolkit bitmap of location ieblTBitmap (null elsewhere).
  gdi::TBitmap* VclBitmap() const { return tbitmap_; }
  // Moves the pixels into a TBitmap if they are elsewhere and returns its canvas.
  gdi::TCanvas& Canvas();
  void AttachTBitmap(gdi::TBitmap* bitmap);
  void CopyFromTBitmap(gdi::TBitmap& bitmap);
  void CopyToTBitmap(gdi::TBitmap& bitmap);
  void CopyFromDib(TIEDibbitmap* dib);

  // Conversions to and from masks (selection and transparency); defined
  // beside TIEMask.
  void CopyFromMask(TIEMask* mask);
  void CopyToMask(TIEMask& mask);

  TIEColorTriple GetPixelRGB(int x, int y);
  // Writes `value` to every pixel (a TColor for ieplRGB24) and returns Full.
  bool Fill(int32_t value);

  // Creates the alpha channel (ieplGray8, 255 = opaque) on first use; an
  // alpha channel has none of its own and answers null.
  TIEBitmap* AlphaChannel();
  bool HasAlphaChannel() const { return alpha_ != nullptr; }
  void RemoveAlphaChannel();
  bool IsAlphaChannel() const { return is_alpha_channel_; }

  // Hands every field (pixels, palette, alpha channel, temporary file, TBitmap,
  // location) to `other` after freeing its image; this object is left empty.
  void TransferTo(TIEBitmap& other);

  TIEMemoryMapped& MappedFile() { return *mapped_file_; }

private:
  struct AlphaChannelTag {};
  TIEBitmap(AlphaChannelTag, int width, TIEBitmapLocation location, int height,
            uint64_t memory_threshold);

  void SetSizeKeepingPixels(int width, int height);
  void ResizeTBitmap(int width, int height);
  void ReleaseAllButTBitmap();
  void AllocateStorage();
  void AllocateInTBitmap();
  void SetGeometry(int width, int height, TIEPixelLayout layout);
  void BuildRowTable();
  void EnsurePalette();
  void UpdateTBitmapPalette();
  uint8_t* MappedRow(uint64_t offset);
  void ReleaseView();
  void CopyRowsFrom(TIEBitmap& source);
  void CopyPaletteFrom(const TIEBitmap& source);
  void ReadTBitmapPixels(gdi::TBitmap& bitmap);
  void TakeTBitmapGeometry();

  std::unique_ptr<TIEMemoryMapped> mapped_file_;
  int width_ = 0;
  int height_ = 0;
  int bits_per_pixel_ = 0;
  int row_bytes_ = 0;
  TIEPixelLayout layout_ = ieplNone;
  std::unique_ptr<TIEColorTriple[]> palette_;
  int palette_count_ = 0;
  std::unique_ptr<TIEBitmap> alpha_;
  bool is_alpha_channel_ = false;
  std::unique_ptr<uint8_t[]> memory_;
  gdi::TBitmap* tbitmap_ = nullptr;
  bool tbitmap_attached_ = false;
  std::vector<uint8_t*> row_table_;
  TIEBitmapLocation location_ = ieblMappedFile;
  bool full_ = false;
  uint64_t memory_threshold_;
  // The window of mapped rows: file bytes [view_begin_, view_end_) at view_.
  uint8_t* view_ = nullptr;
  uint64_t view_begin_ = 0;
  uint64_t view_end_ = 0;
};

}  // namespace snaphook
