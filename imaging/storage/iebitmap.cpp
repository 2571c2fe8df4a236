/*
 * Implements TIEBitmap storage: allocation places the rows in a heap block, a temporary mapped
 * file or a toolkit TBitmap, chosen by the location and a per-picture memory threshold, and
 * RowPointer hides the difference behind a top-row-first index. Allocate frees the old image
 * (sparing an attached TBitmap) and stores the geometry, then AllocateStorage checks the sizes and
 * places the rows. Resizing and relocation move the current state into a temporary TIEBitmap with
 * TransferTo, allocate afresh and copy rows and palette back. Mapped-file rows come through one
 * mapped window that MappedRow slides on demand and ReleaseView unmaps when the image is freed.
 */
#include "imaging/storage/iebitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "imaging/core/checked_size.h"
#include "platform/fs/file_mapping.h"
#include "platform/fs/memory_status.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {

namespace {

// Below this much free memory knowledge we keep pictures of up to 8 MiB in memory.
constexpr uint64_t kUnknownMemoryThreshold = 8u << 20;
// Bytes of file mapped at once for a mapped-file picture: several rows per
// view, so that row-by-row work remaps rarely, yet a tiny share of memory.
constexpr uint64_t kMappedWindowBytes = 8u << 20;

// Guards g_threshold_override, which SetMemoryThresholdOverride writes and every
// default-constructed TIEBitmap reads.
std::mutex g_threshold_mutex;
std::optional<uint64_t> g_threshold_override;

// The override wins when set; the lock's scope ends before the memory-status query, so that call
// never runs under the lock.
uint64_t ThresholdForNewBitmap() {
  {
    std::lock_guard lock(g_threshold_mutex);
    if (g_threshold_override) return *g_threshold_override;
  }
  return DefaultMemoryThreshold();
}

}  // namespace

// A reported 0 is taken as unknown and gives the fixed 8 MiB; otherwise half of it, e.g. 6 GiB
// available gives a 3 GiB threshold.
uint64_t DefaultMemoryThreshold() {
  const uint64_t available = fs::AvailablePhysicalMemory();
  return available == 0 ? kUnknownMemoryThreshold : available / 2;
}

// Only pictures constructed afterwards see the change, because each constructor copies the
// threshold once.
void SetMemoryThresholdOverride(std::optional<uint64_t> threshold) {
  std::lock_guard lock(g_threshold_mutex);
  g_threshold_override = threshold;
}

TIEBitmap::TIEBitmap() : TIEBitmap(ThresholdForNewBitmap()) {}

// Each picture owns a TIEMemoryMapped from the start, and TransferTo replaces a moved one, so
// mapped_file_ stays non-null for FreeImage and MappedRow.
TIEBitmap::TIEBitmap(uint64_t memory_threshold)
    : mapped_file_(std::make_unique<TIEMemoryMapped>()), memory_threshold_(memory_threshold) {}

TIEBitmap::TIEBitmap(AlphaChannelTag, int width, TIEBitmapLocation location, int height,
                     uint64_t memory_threshold)
    : TIEBitmap(memory_threshold) {
  // Set before Allocate; it stops AlphaChannel from creating a channel of a channel and stops
  // Assign from copying a nested alpha.
  is_alpha_channel_ = true;
  location_ = location;
  Allocate(width, height, ieplGray8);
}

TIEBitmap::~TIEBitmap() { FreeImage(); }

// The view is unmapped before the file is closed. Only a TBitmap this object created is deleted;
// an attached one belongs to the caller. Geometry goes to zero but layout_ and location_ stay,
// which SetSizeKeepingPixels relies on to reallocate later.
void TIEBitmap::FreeImage() {
  ReleaseView();
  alpha_.reset();
  palette_.reset();
  palette_count_ = 0;
  mapped_file_->Close();
  memory_.reset();
  if (!tbitmap_attached_) delete tbitmap_;
  tbitmap_ = nullptr;
  tbitmap_attached_ = false;
  row_table_.clear();
  row_table_.shrink_to_fit();
  width_ = height_ = bits_per_pixel_ = row_bytes_ = 0;
  full_ = false;
}

// Drops everything but the TBitmap, which is reconfigured in place.
void TIEBitmap::ReleaseAllButTBitmap() {
  gdi::TBitmap* bitmap = tbitmap_;
  const bool attached = tbitmap_attached_;
  // Marking the TBitmap as attached for the duration of FreeImage skips its delete; the pointer
  // and the real ownership flag are restored afterwards.
  tbitmap_attached_ = true;  // keeps FreeImage from deleting it
  FreeImage();
  tbitmap_ = bitmap;
  tbitmap_attached_ = attached;
}

// Negative sizes clamp to 0. bits_per_pixel_ and row_bytes_ stay 0 until storage is allocated, so
// a picture without pixels reports RowBytes 0.
void TIEBitmap::SetGeometry(int width, int height, TIEPixelLayout layout) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  layout_ = layout;
  bits_per_pixel_ = 0;
  row_bytes_ = 0;
}

void TIEBitmap::Allocate(int width, int height, TIEPixelLayout layout) {
  // An attached TBitmap survives reallocation so the caller's object keeps serving as storage;
  // everything else is freed first.
  if (tbitmap_attached_) {
    ReleaseAllButTBitmap();
  } else {
    FreeImage();
  }
  SetGeometry(width, height, layout);
  AllocateStorage();
  // Nothing has been written to the new storage yet, so it is not marked full.
  full_ = false;
}

// Allocation steps after the geometry is stored: checks the size, then
// places the rows by Location, falling back from the mapped file to memory.
void TIEBitmap::AllocateStorage() {
  // Empty or layout-less geometry allocates nothing, leaving the picture without rows.
  if (width_ <= 0 || height_ <= 0 || layout_ == ieplNone) return;
  const int bits = BitsPerPixelOf(layout_);
  const auto row_bytes = CheckedRowBytes(width_, bits);
  const auto size = row_bytes ? CheckedMul(*row_bytes, height_) : std::nullopt;
  // An overflow of either the row length or row length times height leaves no size; the geometry
  // is zeroed before throwing so the object is left consistently empty.
  if (!size) {
    SetGeometry(0, 0, layout_);
    throw toolkit::EOutOfMemory();
  }
  // Palette layouts get their 256-entry palette before any rows are placed.
  if (layout_ == ieplPalette8) EnsurePalette();
  bits_per_pixel_ = bits;
  row_bytes_ = static_cast<int>(*row_bytes);

  // Small pictures stay in memory for good: the location change is permanent.
  if (location_ == ieblMappedFile && *size < memory_threshold_) location_ = ieblMemory;
  // A temporary file that cannot be opened at the required size falls back to memory without any
  // report.
  if (location_ == ieblMappedFile && !mapped_file_->OpenTemp("", *size)) location_ = ieblMemory;
  if (location_ == ieblMemory) {
    // The nothrow form lets a failed allocation free everything and surface as the toolkit's
    // EOutOfMemory.
    memory_.reset(new (std::nothrow) uint8_t[*size]);
    if (!memory_) {
      FreeImage();
      throw toolkit::EOutOfMemory();
    }
  } else if (location_ == ieblTBitmap) {
    // The TBitmap path may still change layout_ and recompute the row sizes set above.
    AllocateInTBitmap();
  }
}

namespace {

// Every layout other than Bilevel and RGB24, including Gray16 and none, maps to the 8-bit format.
gdi::TPixelFormat PixelFormatOf(TIEPixelLayout layout) {
  switch (layout) {
    case ieplBilevel: return gdi::pf1bit;
    case ieplRGB24: return gdi::pf24bit;
    default: return gdi::pf8bit;
  }
}

}  // namespace

void TIEBitmap::AllocateInTBitmap() {
  if (tbitmap_ == nullptr) {
    tbitmap_ = new gdi::TBitmap;
    tbitmap_attached_ = false;
  }
  // The toolkit bitmap has no 16-bit gray format: such pictures become 8-bit gray.
  if (layout_ == ieplGray16) layout_ = ieplGray8;
  // Recomputed because the layout may just have changed from Gray16 to Gray8.
  bits_per_pixel_ = BitsPerPixelOf(layout_);
  row_bytes_ = static_cast<int>(IERowBytes(width_, bits_per_pixel_));
  try {
    tbitmap_->SetSize(1, 1);
    tbitmap_->SetPixelFormat(PixelFormatOf(layout_));
    if (layout_ == ieplBilevel) tbitmap_->SetMonochrome(true);
    tbitmap_->SetSize(width_, height_);
  } catch (const toolkit::EOutOfMemory&) {
    FreeImage();
    throw;
  }
  // Scan line addresses are cached once per size change, so RowPointer for this location is a
  // table lookup.
  BuildRowTable();
}

void TIEBitmap::BuildRowTable() {
  // The table always has height_ entries so RowPointer can index it; with no TBitmap or zero width
  // the entries stay null.
  row_table_.assign(static_cast<size_t>(height_), nullptr);
  if (tbitmap_ == nullptr || width_ == 0) return;
  for (int y = 0; y < height_; ++y) row_table_[y] = tbitmap_->ScanLine(y);
}

void TIEBitmap::EnsurePalette() {
  // An existing palette is reused without clearing; the count is set to 256 either way.
  if (!palette_) palette_.reset(new TIEColorTriple[256]);
  palette_count_ = 256;
}

void TIEBitmap::UpdateTBitmapPalette() {
  // Only a TBitmap-located picture holding a palette pushes its colours; each entry's fourth field
  // is written as 0.
  if (location_ != ieblTBitmap || tbitmap_ == nullptr || palette_count_ < 1 || !palette_) return;
  std::vector<gdi::TPaletteEntry> entries(static_cast<size_t>(palette_count_));
  for (int i = 0; i < palette_count_; ++i) {
    entries[i] = {palette_[i].r, palette_[i].g, palette_[i].b, 0};
  }
  tbitmap_->SetPaletteEntries(0, palette_count_, entries.data());
}

// No bounds check: y must lie in [0, height_). The heap block keeps rows bottom-up, so with height
// 100, y = 0 starts at offset 99 x row_bytes_.
uint8_t* TIEBitmap::RowPointer(int y) {
  switch (location_) {
    case ieblMemory:
      return memory_.get() + static_cast<uint64_t>(height_ - y - 1) * static_cast<uint64_t>(row_bytes_);
    case ieblTBitmap: return row_table_[y];
    case ieblMappedFile:
      // The mapped file keeps rows top-down, so the offset is simply y x row_bytes_.
      return MappedRow(static_cast<uint64_t>(y) * static_cast<uint64_t>(row_bytes_));
  }
  return nullptr;
}

// Rows of a mapped file are reached through one window of several MiB. A
// row inside the window costs a comparison; a row outside moves the window
// forward (or backward, for callers that walk up the picture) so that
// sequential access remaps once per window, and the old window is unmapped
// so that the picture never holds more than one window of memory.
uint8_t* TIEBitmap::MappedRow(uint64_t offset) {
  const uint64_t row_end = offset + static_cast<uint64_t>(row_bytes_);
  if (view_ != nullptr && offset >= view_begin_ && row_end <= view_end_) {
    return view_ + (offset - view_begin_);
  }
  // Asking for a row before the window start counts as walking up; the new window then ends at
  // this row rather than starting at it, so the rows above it are covered too.
  const bool walking_up = view_ != nullptr && offset < view_begin_;
  ReleaseView();
  uint64_t begin = fs::AlignDownToViewGranularity(offset);
  // Skipped when the row ends within the first window's length of the file start, or when one row
  // is at least a window long; e.g. walking up to a row ending at 20 MiB maps from 12 MiB, aligned
  // down.
  if (walking_up && row_end > kMappedWindowBytes &&
      static_cast<uint64_t>(row_bytes_) < kMappedWindowBytes) {
    begin = fs::AlignDownToViewGranularity(row_end - kMappedWindowBytes);
  }
  // At least one full row is mapped even if it exceeds the window size, and the view never runs
  // past the file end.
  const uint64_t end =
      std::min(mapped_file_->Size(), std::max(begin + kMappedWindowBytes, row_end));
  view_ = mapped_file_->MapView(begin, static_cast<size_t>(end - begin), true);
  // ReleaseView already ran, so after a failed mapping view_ is null and the next call maps again.
  if (view_ == nullptr) throw toolkit::EOutOfMemory();
  view_begin_ = begin;
  view_end_ = end;
  return view_ + (offset - begin);
}

void TIEBitmap::ReleaseView() {
  // The bounds are reset too, so MappedRow's range test cannot match a window that is no longer
  // mapped.
  if (view_ != nullptr) mapped_file_->UnmapView(view_);
  view_ = nullptr;
  view_begin_ = view_end_ = 0;
}

// Both setters clamp negatives to 0 and keep the other side.
void TIEBitmap::SetWidth(int width) { SetSizeKeepingPixels(std::max(width, 0), height_); }

void TIEBitmap::SetHeight(int height) { SetSizeKeepingPixels(width_, std::max(height, 0)); }

void TIEBitmap::SetSizeKeepingPixels(int width, int height) {
  if (width == width_ && height == height_) return;
  // TBitmap pictures are resized through the TBitmap itself rather than through a copy.
  if (location_ == ieblTBitmap) {
    ResizeTBitmap(width, height);
    return;
  }
  // One side may still be 0 (after FreeImage): then only the size is stored
  // and the picture is allocated once both sides are known.
  if (layout_ == ieplNone || width_ == 0 || height_ == 0) {
    width_ = width;
    height_ = height;
    if (layout_ != ieplNone && width_ > 0 && height_ > 0) Allocate(width_, height_, layout_);
    return;
  }
  // The pixels move into a temporary with the same threshold, this object keeps its location, and
  // the overlapping top-left area is copied back: 100x50 resized to 80x60 copies 50 rows of the
  // 80-pixel row length. The alpha channel stays in the temporary and is destroyed with it.
  TIEBitmap old(memory_threshold_);
  TransferTo(old);
  Allocate(width, height, old.layout_);
  const int rows = std::min(height_, old.height_);
  const auto bytes = static_cast<size_t>(std::min(row_bytes_, old.row_bytes_));
  for (int y = 0; y < rows; ++y) std::memcpy(RowPointer(y), old.RowPointer(y), bytes);
  CopyPaletteFrom(old);
  full_ = false;
}

void TIEBitmap::ResizeTBitmap(int width, int height) {
  // A picture without a TBitmap gets its own, owned one, set to the current layout's format.
  if (tbitmap_ == nullptr) {
    tbitmap_ = new gdi::TBitmap;
    tbitmap_attached_ = false;
    if (layout_ != ieplNone) tbitmap_->SetPixelFormat(PixelFormatOf(layout_));
  }
  ReleaseView();
  alpha_.reset();
  tbitmap_->SetSize(width, height);
  // Size and row geometry are read back from the TBitmap rather than taken from the arguments; the
  // alpha channel is dropped as on the other resize path.
  width_ = tbitmap_->Width();
  height_ = tbitmap_->Height();
  bits_per_pixel_ = BitsPerPixelOf(layout_);
  row_bytes_ = static_cast<int>(IERowBytes(width_, bits_per_pixel_));
  BuildRowTable();
  full_ = false;
}

void TIEBitmap::CopyPaletteFrom(const TIEBitmap& source) {
  // A source without a palette leaves this one unchanged; at most 256 entries are copied.
  if (source.palette_count_ < 1 || !source.palette_) return;
  EnsurePalette();
  std::copy_n(source.palette_.get(), std::min(source.palette_count_, 256), palette_.get());
}

// Copies every row of `source` (same size); a 16-bit gray source feeding an
// 8-bit gray picture (the TBitmap location) keeps the high byte of each pixel.
void TIEBitmap::CopyRowsFrom(TIEBitmap& source) {
  const int rows = std::min(height_, source.height_);
  // Example: a Gray16 pixel stored as bytes 0x34 0x12 (0x1234) becomes 0x12.
  if (source.layout_ == ieplGray16 && layout_ == ieplGray8) {
    const int columns = std::min(width_, source.width_);
    for (int y = 0; y < rows; ++y) {
      const uint8_t* in = source.RowPointer(y);
      uint8_t* out = RowPointer(y);
      for (int x = 0; x < columns; ++x) out[x] = in[2 * x + 1];
    }
    return;
  }
  // Otherwise the layouts must match; each row is copied over the shorter of the two row lengths.
  const auto bytes = static_cast<size_t>(std::min(row_bytes_, source.row_bytes_));
  for (int y = 0; y < rows; ++y) std::memcpy(RowPointer(y), source.RowPointer(y), bytes);
}

void TIEBitmap::SetLocation(TIEBitmapLocation location) {
  if (location == location_) return;
  TIEBitmap old(memory_threshold_);
  TransferTo(old);
  // The new location is set before Allocate so storage goes there; a mapped-file target may still
  // fall back to memory by threshold or file failure.
  location_ = location;
  Allocate(old.width_, old.height_, old.layout_);
  CopyRowsFrom(old);
  CopyPaletteFrom(old);
  // The TBitmap palette can only be filled after palette_ has been copied.
  UpdateTBitmapPalette();
  // The pixels are unchanged, so the full flag carries over.
  full_ = old.full_;
  // The alpha channel belongs to the pixels, not to where they are kept.
  alpha_ = std::move(old.alpha_);
}

void TIEBitmap::TransferTo(TIEBitmap& other) {
  // The mapped file moves with the pixels, so a fresh empty one is created here. layout_,
  // location_ and is_alpha_channel_ are copied rather than cleared, which lets resize and
  // relocation reallocate with the same layout and location.
  if (&other == this) return;
  other.FreeImage();
  other.mapped_file_ = std::move(mapped_file_);
  mapped_file_ = std::make_unique<TIEMemoryMapped>();
  other.width_ = std::exchange(width_, 0);
  other.height_ = std::exchange(height_, 0);
  other.bits_per_pixel_ = std::exchange(bits_per_pixel_, 0);
  other.row_bytes_ = std::exchange(row_bytes_, 0);
  other.layout_ = layout_;
  other.palette_ = std::move(palette_);
  other.palette_count_ = std::exchange(palette_count_, 0);
  other.alpha_ = std::move(alpha_);
  other.is_alpha_channel_ = is_alpha_channel_;
  other.memory_ = std::move(memory_);
  other.tbitmap_ = std::exchange(tbitmap_, nullptr);
  other.tbitmap_attached_ = std::exchange(tbitmap_attached_, false);
  other.row_table_ = std::move(row_table_);
  // The moved-from vector is cleared so its contents are defined as empty.
  row_table_.clear();
  other.location_ = location_;
  other.full_ = std::exchange(full_, false);
  other.view_ = std::exchange(view_, nullptr);
  other.view_begin_ = std::exchange(view_begin_, 0);
  other.view_end_ = std::exchange(view_end_, 0);
}

void TIEBitmap::Assign(toolkit::TObject* source) {
  if (source == this || source == nullptr) return;
  // TBitmap sources go through CopyFromTBitmap; any other object that is not a TIEBitmap is
  // ignored.
  if (auto* bitmap = dynamic_cast<gdi::TBitmap*>(source)) {
    CopyFromTBitmap(*bitmap);
    return;
  }
  auto* picture = dynamic_cast<TIEBitmap*>(source);
  if (picture == nullptr) return;
  if (tbitmap_ != nullptr && picture->tbitmap_ == tbitmap_) {
    // Both are attached to one TBitmap: reconfiguring it would pull the
    // source's rows away while they are copied, so go through memory.
    TIEBitmap staging(std::numeric_limits<uint64_t>::max());
    staging.Assign(picture);
    Assign(&staging);
    return;
  }
  // In the TBitmap location the TBitmap object survives and is reconfigured, possibly turning
  // Gray16 into Gray8, which CopyRowsFrom handles; elsewhere storage is built as Allocate would.
  // This object keeps its own location either way.
  if (location_ == ieblTBitmap) {
    ReleaseAllButTBitmap();
    SetGeometry(picture->width_, picture->height_, picture->layout_);
    if (width_ > 0 && height_ > 0 && layout_ != ieplNone) AllocateInTBitmap();
  } else {
    FreeImage();
    SetGeometry(picture->width_, picture->height_, picture->layout_);
    AllocateStorage();
  }
  full_ = picture->full_;
  CopyRowsFrom(*picture);
  // The free above dropped any old alpha channel, so the result has one only if the source has one
  // and this object is not itself a channel.
  if (!is_alpha_channel_ && picture->alpha_ != nullptr) {
    AlphaChannel()->Assign(picture->alpha_.get());
  }
  // Only palette layouts take the source's palette.
  if (layout_ == ieplPalette8) CopyPaletteFrom(*picture);
  UpdateTBitmapPalette();
}

TIEColorTriple TIEBitmap::GetPixelRGB(int x, int y) {
  // No bounds checks: x and y must lie inside the picture. Gray16 reports its high byte; a set
  // Bilevel bit is white.
  const uint8_t* row = RowPointer(y);
  switch (layout_) {
    case ieplBilevel: return IEGetBit(row, x) ? TIEColorTriple{255, 255, 255} : TIEColorTriple{};
    case ieplPalette8: return palette_ ? palette_[row[x]] : TIEColorTriple{};
    case ieplGray8: return {row[x], row[x], row[x]};
    case ieplGray16: {
      const uint8_t high = row[2 * x + 1];
      return {high, high, high};
    }
    case ieplRGB24: return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case ieplNone: break;
  }
  return {};
}

bool TIEBitmap::Fill(int32_t value) {
  // An empty layout writes nothing and returns the flag unchanged.
  if (layout_ == ieplNone) return full_;
  const auto row_length = static_cast<size_t>(row_bytes_);
  switch (layout_) {
    case ieplBilevel:
      // Bilevel rows are filled byte-wise, padding included; any nonzero value gives all ones and
      // marks the picture full.
      for (int y = 0; y < height_; ++y) std::memset(RowPointer(y), value != 0 ? 255 : 0, row_length);
      full_ = value != 0;
      break;
    case ieplPalette8:
    case ieplGray8:
      for (int y = 0; y < height_; ++y) std::memset(RowPointer(y), value & 0xFF, row_length);
      // Only 255 marks an 8-bit picture full; the byte written is the value's low 8 bits.
      full_ = value == 255;
      break;
    case ieplGray16: {
      // Written little-endian: 0x1234 stores 0x34 then 0x12; only 65535 marks it full.
      const auto low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
      for (int y = 0; y < height_; ++y) {
        uint8_t* row = RowPointer(y);
        for (int x = 0; x < width_; ++x) {
          row[2 * x] = low;
          row[2 * x + 1] = high;
        }
      }
      full_ = value == 65535;
      break;
    }
    default: {
      // The remaining layout, RGB24, takes value as a TColor and stores blue, green, red; only
      // white marks it full.
      const toolkit::RGBTriple rgb = toolkit::ColorToTriple(value);
      for (int y = 0; y < height_; ++y) {
        uint8_t* row = RowPointer(y);
        for (int x = 0; x < width_; ++x) {
          row[3 * x] = rgb.blue;
          row[3 * x + 1] = rgb.green;
          row[3 * x + 2] = rgb.red;
        }
      }
      full_ = rgb.red == 255 && rgb.green == 255 && rgb.blue == 255;
      break;
    }
  }
  return full_;
}

TIEBitmap* TIEBitmap::AlphaChannel() {
  // Alpha channels answer null. Otherwise the channel is created on first use with the picture's
  // current size, location and threshold.
  if (is_alpha_channel_) return nullptr;
  if (!alpha_) {
    alpha_.reset(new TIEBitmap(AlphaChannelTag{}, width_, location_, height_, memory_threshold_));
  }
  return alpha_.get();
}

void TIEBitmap::RemoveAlphaChannel() { alpha_.reset(); }

}  // namespace snaphook
