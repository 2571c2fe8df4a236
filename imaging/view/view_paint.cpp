// Rendering the mapped picture into the back buffer and presenting it: the
// fast fixed-point path and the path through the DIB engine or the filter.
#include <algorithm>
#include <cstring>

#include "imaging/processing/resample.h"
#include "platform/toolkit/exceptions.h"
#include "imaging/view/RavadIvView.h"
#include "imaging/view/view_background.h"
#include "imaging/view/view_math.h"

namespace snaphook {

namespace {

// Renders the picture's visible part into the view's back buffer and presents the updated
// rectangle. Paint picks the rectangle and hands it to RenderAndCopy, which resizes the buffer
// when the area changes and renders again only when buffer_stale_ is set. With no zoom filter and
// a host, RenderToBuffer maps each target pixel to a source pixel by fixed-point steps over 24-bit
// or 1-bit rows. Otherwise PaintTo draws on the buffer's canvas through the DIB engine or a
// resampled copy. Both start with ComputeSourceRect, whose source_rect_ and draw sizes the
// selection fill reuses.
constexpr int kChessboardSquare = 16;
constexpr int kFixedShift = 14;  // 16384 = 1.0
constexpr double kFixedOne = 16384;

// Rows are stored bottom-up, so picture row y lies Height - 1 - y strides from Bits; with Height
// 100, row 0 is at stride 99.
const uint8_t* SourceRow(const gdi::TBitmap& bitmap, int y) {
  return bitmap.Bits() + static_cast<int64_t>(bitmap.Height() - 1 - y) * bitmap.RowStride();
}

// Only width, height and bit count are set; a positive height marks the rows as bottom-up, the
// order SourceRow reads them in.
gdi::TDibHeader HeaderOf(const gdi::TBitmap& bitmap) {
  gdi::TDibHeader header;
  header.biWidth = bitmap.Width();
  header.biHeight = bitmap.Height();
  header.biBitCount = static_cast<int16_t>(bitmap.BitsPerPixel());
  return header;
}

}  // namespace

// While a paint lock is held nothing is rendered, yet full_repaint_ is still cleared and the
// overlay step and OnPaint still run.
void VEzazaZeDare::Paint() {
  if (host_ == nullptr || ImageAreaWidth() == 0 || ImageAreaHeight() == 0) return;
  if (PaintLockCount() == 0) {
    gdi::TRect rect{0, 0, ImageAreaWidth(), ImageAreaHeight()};
    // A partial repaint uses paint_rect_, where a zero right or bottom stands for the area's far
    // edge.
    if (!full_repaint_ && !paint_rect_.IsEmpty()) {
      rect = paint_rect_;
      if (rect.Right == 0 || rect.Bottom == 0) {
        rect.Right = ImageAreaWidth();
        rect.Bottom = ImageAreaHeight();
      }
    }
    RenderAndCopy(rect);
  }
  full_repaint_ = false;
  OverlayStep(false);
  if (OnPaint) OnPaint(this);
}

// Renders only when buffer_stale_ is set, so a repaint of an unchanged view just presents the
// buffer again.
void VEzazaZeDare::RenderAndCopy(const gdi::TRect& rect) {
  const int aw = ImageAreaWidth();
  const int ah = ImageAreaHeight();
  // A new area size reallocates the buffer, refreshes the cached row pointers that RenderToBuffer
  // writes through, and forces a render.
  if (back_.Width() != aw || back_.Height() != ah) {
    back_.SetSize(aw, ah);
    back_rows_.resize(ah);
    for (int i = 0; i < ah; ++i) back_rows_[i] = back_.ScanLine(i);
    buffer_stale_ = true;
  }
  if (buffer_stale_) {
    // A render that fails (no memory for a filtered copy) leaves what was
    // drawn; a paint never throws into the window's event handling.
    try {
      // RenderToBuffer steps whole source pixels only, so any zoom filter needs the canvas path.
      if (zoom_filter_ != rfNone || host_ == nullptr) {
        PaintTo(back_.Canvas());
      } else {
        RenderToBuffer(back_, back_rows_, rect);
      }
    } catch (const toolkit::Exception&) {
    }
    // Cleared even after a failed render, so later paints present the old content until something
    // marks the buffer stale again.
    buffer_stale_ = false;
  }
  // The presented rectangle keeps its top-left corner but is never wider or higher than the area.
  const gdi::TRect copy{rect.Left, rect.Top, rect.Left + std::min(rect.Width(), aw),
                        rect.Top + std::min(rect.Height(), ah)};
  PresentScreen(copy);
}

// Maps the view origin and visible size through the zoomed size into source pixels: width 200
// shown 400 wide, origin 100, visible 300 gives s.x 50 and s.w 150.
void VEzazaZeDare::ComputeSourceRect() {
  const int bw = bitmap_.Width();
  const int bh = bitmap_.Height();
  TIESourceRect& s = source_rect_;
  s = {};
  if (zoomed_width_ != 0) {
    s.x = RoundInt(static_cast<double>(view_origin_x_) * bw / zoomed_width_);
    s.w = RoundInt(static_cast<double>(bw) / zoomed_width_ * visible_width_);
    // Rounding can push the part one pixel past the picture's edge; that pixel is taken back.
    if (s.x + s.w > bw) --s.w;
  }
  if (zoomed_height_ != 0) {
    s.y = RoundInt(static_cast<double>(view_origin_y_) * bh / zoomed_height_);
    s.h = RoundInt(static_cast<double>(bh) / zoomed_height_ * visible_height_);
    if (s.y + s.h > bh) --s.h;
  }
  if (zoom_ <= 100) {
    draw_width_ = visible_width_;
    draw_height_ = visible_height_;
    return;
  }
  // Enlarged, whole source pixels may fall short of the visible width; one more source column, or
  // row below, is added if the picture has one. s.w 150 at factor 2 fills 300 and needs none.
  draw_width_ = TruncInt(s.w * zoom_factor_);
  if (draw_width_ < visible_width_ && s.x + s.w < bw) {
    ++s.w;
    draw_width_ = TruncInt(s.w * zoom_factor_);
  }
  draw_height_ = TruncInt(s.h * zoom_factor_);
  if (draw_height_ < visible_height_ && s.y + s.h < bh) {
    ++s.h;
    draw_height_ = TruncInt(s.h * zoom_factor_);
  }
}

// One target row from source row `sy`, columns first_col..last_col, whose
// source columns are column_source_[col - first_col].
void VEzazaZeDare::RenderRow(uint8_t* target, int sy, int first_col, int last_col,
                             const gdi::TRect& update, bool transparent) {
  const uint8_t* src = SourceRow(bitmap_, sy);
  const uint8_t* alpha = transparent ? alpha_->RowPointer(sy) : nullptr;
  // Offset so that the table can be indexed by target column directly.
  const int* columns = column_source_.data() - first_col;
  // Bits run from each byte's high bit, so column 10 is bit 5 of byte 1. This path fills
  // first_col..last_col whatever the update rectangle.
  if (bitmap_.BitsPerPixel() == 1) {
    for (int col = first_col; col <= last_col; ++col) {
      const int sx = columns[col];
      uint8_t* d = target + 3 * col;
      const int v = ((src[sx >> 3] >> (7 - (sx & 7))) & 1) != 0 ? 255 : 0;
      if (!transparent) {
        d[0] = d[1] = d[2] = static_cast<uint8_t>(v);
      } else {
        int r = d[2];
        // Moves the gray toward black or white by alpha / 256, since * 1024 >> 18 divides by 256.
        r = (r + (((v - r) * alpha[sx] * 1024) >> 18)) & 0xFF;
        d[0] = d[1] = d[2] = static_cast<uint8_t>(r);
      }
    }
    return;
  }
  // The 24-bit paths touch only columns inside the update rectangle, whose right edge is
  // exclusive.
  const int from = std::max(first_col, update.Left);
  const int to = std::min(last_col, update.Right - 1);
  if (transparent) {
    for (int col = from; col <= to; ++col) {
      const int sx = columns[col];
      const uint8_t* p = src + 3 * sx;
      uint8_t* d = target + 3 * col;
      const int a = alpha[sx];
      // Each channel moves toward the source by alpha / 256: alpha 128 takes 0 toward 200 to 100.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((p[c] - d[c]) * a) >> 8));
    }
    return;
  }
  // Four-byte moves: the extra byte lands on the next target pixel, which the
  // next step overwrites. The last column, and the picture's last source
  // column (whose fourth byte may lie past the pixels), move three bytes.
  const int last_source = bitmap_.Width() - 1;
  for (int col = from; col <= to; ++col) {
    const int sx = columns[col];
    const uint8_t* p = src + 3 * sx;
    uint8_t* d = target + 3 * col;
    if (col < to && sx < last_source) {
      std::memcpy(d, p, 4);
    } else {
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
    }
  }
}

void VEzazaZeDare::RenderToBuffer(gdi::TBitmap& target, const std::vector<uint8_t*>& rows,
                                  const gdi::TRect& update) {
  ComputeSourceRect();
  const int tw = target.Width();
  const int th = target.Height();
  const int bw = bitmap_.Width();
  const int bh = bitmap_.Height();
  const bool transparent = enable_alpha_ && alpha_ && !alpha_->Full;
  // Background is drawn only where the picture leaves space or shows through, clipped to the
  // update rectangle widened by one pixel.
  if (offset_x_ > 0 || offset_y_ > 0 || draw_width_ < tw || draw_height_ < th || transparent) {
    gdi::TCanvas& canvas = target.Canvas();
    canvas.SetClipRect({update.Left, update.Top, update.Right + 1, update.Bottom + 1});
    DrawBackground(canvas, background_style_, gdi::bsSolid, kChessboardSquare,
                   {offset_x_, offset_y_, offset_x_ + draw_width_, offset_y_ + draw_height_}, tw,
                   th, Background());
    canvas.ResetClip();
  }
  // Nothing more is drawn for a 1 x 1 or empty picture, an alpha channel of another size, a depth
  // other than 24 or 1 bit, or an empty part.
  if ((bw == 1 && bh == 1) || bw == 0 || bh == 0) return;
  if (alpha_ && (alpha_->Width() != bw || alpha_->Height() != bh)) return;
  if (bitmap_.BitsPerPixel() != 24 && bitmap_.BitsPerPixel() != 1) return;
  if (draw_width_ <= 0 || draw_height_ <= 0 || source_rect_.w <= 0 || source_rect_.h <= 0) return;
  const TIESourceRect& s = source_rect_;
  // Source pixels per target pixel in 14-bit fixed point: s.h 150 drawn 300 high gives 8192, so
  // target row i reads source row i / 2 + s.y.
  const uint64_t ystep = static_cast<uint64_t>(std::trunc(s.h / double(draw_height_) * kFixedOne));
  const uint64_t xstep = static_cast<uint64_t>(std::trunc(s.w / double(draw_width_) * kFixedOne));
  const int last_row = std::min(offset_y_ + draw_height_ - 1, th - 1);
  const int last_col = std::min(offset_x_ + draw_width_ - 1, tw - 1);
  // Opaque 24-bit rows at one to one are copied whole.
  const bool straight = bitmap_.BitsPerPixel() == 24 && !transparent &&
                        xstep == static_cast<uint64_t>(kFixedOne) &&
                        ystep == static_cast<uint64_t>(kFixedOne);
  const size_t row_bytes = 3 * static_cast<size_t>(tw);
  // Source column of every target column, once per render.
  column_source_.resize(static_cast<size_t>(std::max(last_col - offset_x_ + 1, 0)));
  for (size_t k = 0; k < column_source_.size(); ++k) {
    // Clamped to the last column so a rounded step never reads past the row.
    column_source_[k] = std::min(static_cast<int>((xstep * k) >> kFixedShift) + s.x, bw - 1);
  }
  int previous = -1;
  for (int i = std::max(offset_y_, update.Top); i <= std::min(last_row, update.Bottom - 1); ++i) {
    const int sy = std::min(
        static_cast<int>((ystep * static_cast<uint64_t>(i - offset_y_)) >> kFixedShift) + s.y,
        bh - 1);
    if (straight) {
      // The copy stops at the picture's right edge.
      const int copy_cols = std::min(last_col - offset_x_ + 1, bw - s.x);
      std::memcpy(rows[i] + 3 * offset_x_, SourceRow(bitmap_, sy) + 3 * s.x,
                  3 * static_cast<size_t>(std::max(copy_cols, 0)));
    } else if (sy == previous && background_style_ == iebsSolid && i > 0) {
      std::memcpy(rows[i], rows[i - 1], row_bytes);
    } else {
      RenderRow(rows[i], sy, offset_x_, last_col, update, transparent);
    }
    previous = sy;
  }
  DrawFilledSelection(target.Canvas());
}

// Scales the mask's part inside source_rect_ onto the draw rectangle, only for a filled, existing,
// shown and non-empty selection.
void VEzazaZeDare::DrawFilledSelection(gdi::TCanvas& canvas) {
  if ((selection_options_ & iesoFilled) == 0 || !selection_exists_ || !outline_shown_) return;
  if (selection_mask_.IsEmpty()) return;
  const TIESourceRect& s = source_rect_;
  selection_mask_.DrawFilled(canvas, offset_x_, offset_y_, draw_width_, draw_height_, s.x, s.y,
                             s.w, s.h);
}

void VEzazaZeDare::PaintTo(gdi::TCanvas& canvas) {
  const int aw = ImageAreaWidth();
  const int ah = ImageAreaHeight();
  // An empty picture leaves only the background over the whole area.
  if (bitmap_.Width() == 0 || bitmap_.Height() == 0) {
    DrawBackground(canvas, background_style_, gdi::bsSolid, kChessboardSquare, {}, aw, ah,
                   Background());
    return;
  }
  ComputeSourceRect();
  // Uncentered, the picture sits at the top-left; centered, at the offsets. Its rectangle is
  // excluded from the clip so the background never draws under it.
  if ((draw_width_ < aw || draw_height_ < ah) && !center_) {
    const gdi::TClipState saved = canvas.SaveClip();
    canvas.ExcludeClipRect({0, 0, draw_width_, draw_height_});
    DrawBackground(canvas, background_style_, gdi::bsSolid, kChessboardSquare,
                   {0, 0, draw_width_, draw_height_}, aw, ah, Background());
    canvas.RestoreClip(saved);
  } else if (center_) {
    const TPictureRect picture{offset_x_, offset_y_, offset_x_ + draw_width_,
                               offset_y_ + draw_height_};
    const gdi::TClipState saved = canvas.SaveClip();
    canvas.ExcludeClipRect({picture.Left, picture.Top, picture.Right, picture.Bottom});
    DrawBackground(canvas, background_style_, gdi::bsSolid, kChessboardSquare, picture, aw, ah,
                   Background());
    canvas.RestoreClip(saved);
  }
  const TIESourceRect& s = source_rect_;
  // Past a few times the area (absurd zooms) a resampled copy would only
  // cost memory: the engine stretch draws just the visible part.
  const bool oversized = static_cast<int64_t>(draw_width_) * draw_height_ >
                         4 * (static_cast<int64_t>(aw) + 1) * (static_cast<int64_t>(ah) + 1);
  // A 99 x 99 area allows 4 * 100 * 100 = 40000 pixels, so a 400 x 400 draw goes to the engine, as
  // does 100 %, a filter delay, no filter, or a picture or part too small to filter.
  const bool engine = zoom_filter_ == rfNone || filter_delay_ >= 1 || zoom_ == 100 ||
                      bitmap_.Width() <= 1 || bitmap_.Height() <= 1 || s.w <= 3 || s.h <= 3 ||
                      oversized;
  if (engine) {
    draw_dib_.Draw(canvas, offset_x_, offset_y_, draw_width_, draw_height_, HeaderOf(bitmap_),
                   bitmap_.Bits(), s.x, s.y, s.w, s.h);
  } else {
    DrawPictureFiltered(canvas);
  }
  DrawFilledSelection(canvas);
}

// The visible part only, resampled with ZoomFilter (enlargements and 24-bit
// pictures) or reduced to gray (1-bit pictures shown below 100 %).
void VEzazaZeDare::DrawPictureFiltered(gdi::TCanvas& canvas) {
  const TIESourceRect& s = source_rect_;
  if (draw_width_ <= 0 || draw_height_ <= 0) return;
  gdi::TBitmap result;
  result.SetPixelFormat(gdi::pf24bit);
  result.SetSize(draw_width_, draw_height_);
  // 100 % never reaches this point, since PaintTo hands it to the engine.
  if (zoom_ > 100 || bitmap_.BitsPerPixel() == 24) {
    gdi::TBitmap part;
    part.SetPixelFormat(bitmap_.PixelFormat());
    part.SetSize(s.w, s.h);
    // DIB rows are padded, so each 1-bit part row is cleared over its padded length before bits
    // are set.
    const size_t bytes = static_cast<size_t>(gdi::DibRowBytes(s.w, bitmap_.BitsPerPixel()));
    for (int y = 0; y < s.h; ++y) {
      const uint8_t* from = SourceRow(bitmap_, s.y + y);
      uint8_t* to = part.ScanLine(y);
      if (bitmap_.BitsPerPixel() == 24) {
        std::memcpy(to, from + 3 * s.x, 3 * static_cast<size_t>(s.w));
      } else {
        std::memset(to, 0, bytes);
        for (int x = 0; x < s.w; ++x) {
          const int sx = s.x + x;
          // Source bit sx lands at part bit x, so the part starts at bit 0: with s.x 5, bit 5 of
          // byte 0 becomes the high bit of byte 0.
          if ((from[sx >> 3] >> (7 - (sx & 7))) & 1) to[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
      }
    }
    ResampleFiltered(part, result, zoom_filter_);
  } else {
    // The part's last column and row are passed inclusive.
    ReduceBilevel(bitmap_, s.x, s.y, s.x + s.w - 1, s.y + s.h - 1, result);
  }
  // The result already has the draw size, so it is drawn one to one from its origin.
  draw_dib_.Draw(canvas, offset_x_, offset_y_, draw_width_, draw_height_, HeaderOf(result),
                 result.Bits(), 0, 0, draw_width_, draw_height_);
}

}  // namespace snaphook
