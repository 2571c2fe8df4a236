// The WMF record player. A record is a 32-bit size in 16-bit words, a
// 16-bit function number and its parameters, most of them 16-bit and most
// of them listed last coordinate first. Records the player does not draw
// (text, fonts, escapes, printer records) are skipped by their size.

#include <vector>

#include "platform/gdi/metafile_player.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::gdi {

namespace {

using toolkit::StickyReader;

enum WmfFunction : uint16_t {
  kSaveDc = 0x001E,
  kCreatePalette = 0x00F7,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetRop2 = 0x0104,
  kSetPolyFillMode = 0x0106,
  kRestoreDc = 0x0127,
  kSelectClipRegion = 0x012C,
  kSelectObject = 0x012D,
  kDibCreatePatternBrush = 0x0142,
  kDeleteObject = 0x01F0,
  kSetBkColor = 0x0201,
  kSetWindowOrg = 0x020B,
  kSetViewportOrg = 0x020D,
  kSetViewportExt = 0x020E,
  kOffsetWindowOrg = 0x020F,
  kOffsetViewportOrg = 0x0211,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kOffsetClipRgn = 0x0220,
  kSelectPalette = 0x0234,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kScaleWindowExt = 0x0410,
  kScaleViewportExt = 0x0412,
  kExcludeClipRect = 0x0415,
  kIntersectClipRect = 0x0416,
  kEllipse = 0x0418,
  kRectangle = 0x041B,
  kSetPixel = 0x041F,
  kPolyPolygon = 0x0538,
  kPatBlt = 0x061D,
  kRoundRect = 0x061C,
  kCreateRegion = 0x06FF,
  kArc = 0x0817,
  kPie = 0x081A,
  kChord = 0x0830,
  kDibBitBlt = 0x0940,
  kExtTextOut = 0x0A32,
  kDibStretchBlt = 0x0B41,
  kSetDibToDev = 0x0D33,
  kStretchDib = 0x0F43,
};

constexpr uint16_t kEtoOpaque = 0x0002;
constexpr uint16_t kEtoClipped = 0x0004;
constexpr uint32_t kSrcCopy = 0x00CC0020;

// A point list of `count` 16-bit pairs, x first.
// Four 16-bit values stored bottom, right, top, left.
struct Box {
  double l, t, r, b;
};
// Reads four signed 16-bit values in record order bottom, right, top, left and returns them in
// drawing order. For example, the words 40, 30, 10, 5 give l=5, t=10, r=30, b=40.
Box ReadBox(StickyReader& in) {
  const double b = in.I16LE(), r = in.I16LE(), t = in.I16LE(), l = in.I16LE();
  return {l, t, r, b};
}

// Interprets one record's parameters at a time against the shared MetafileDevice. It keeps no
// state of its own, so mapping, object slots and clip all live in dc_, and records must be played
// in file order.
class WmfPlayer {
public:
  WmfPlayer(MetafileDevice& dc) : dc_(dc) {}
  void Play(uint16_t function, StickyReader& in, size_t param_bytes);

private:
  void Blit(uint16_t function, StickyReader& in, size_t param_bytes);
  void CreatePen(StickyReader& in);
  void CreateBrush(StickyReader& in);
  void CreatePatternBrush(StickyReader& in);
  void CreatePalette(StickyReader& in);

  // Not owned: the device must outlive the player, as in PlayWmf where both are locals.
  MetafileDevice& dc_;
};

// The pen's width is the x of a point whose y is read and dropped. Nothing is created when the
// reader ran short, so a truncated record takes no object slot.
void WmfPlayer::CreatePen(StickyReader& in) {
  PenObject pen;
  pen.Style = in.U16LE();
  pen.Width = in.I16LE();
  in.I16LE();  // the y of the width point is unused
  const uint32_t color = in.U32LE();
  // Checked once after all four reads rather than after each one.
  if (!in.ok()) return;
  pen.Color = dc_.ResolveColor(color);
  dc_.CreateInFreeSlot(pen);
}

void WmfPlayer::CreateBrush(StickyReader& in) {
  BrushObject brush;
  brush.Style = in.U16LE();
  const uint32_t color = in.U32LE();
  brush.Hatch = in.U16LE();
  if (!in.ok()) return;
  brush.Color = dc_.ResolveColor(color);
  // Pattern styles need a bitmap this record cannot carry: solid instead.
  if (brush.Style > 2) brush.Style = 0;
  dc_.CreateInFreeSlot(brush);
}

// A DIB that fills the rest of a record, its pixels right after its colours.
std::optional<TDib24> RecordDib(MetafileDevice& dc, std::span<const uint8_t> bytes, uint16_t usage) {
  // A usage of 1 means the colour table holds palette indexes; any other value is read as RGB
  // entries.
  const bool indexes = usage == 1;
  // Header plus colour table size, clamped to the bytes present so that first() stays in range;
  // the pixels are whatever follows. For example, 100 bytes with a computed size of 140 give info
  // 100 and no pixel bytes.
  const size_t info = std::min(bytes.size(), PackedDibInfoSize(bytes, indexes));
  return UnpackPackedDib(bytes.first(info), bytes.subspan(info),
                         indexes ? DibColorUsage::kPaletteIndexes : DibColorUsage::kRgb, dc.Dc().Palette,
                         dc.MaxDibPixels());
}

// The style word is read but always replaced by 5. A DIB that fails to unpack still yields a brush
// without a pattern, so later SelectObject and DeleteObject indexes still count this record's
// object.
void WmfPlayer::CreatePatternBrush(StickyReader& in) {
  BrushObject brush;
  brush.Style = in.U16LE();
  const uint16_t usage = in.U16LE();
  // Every remaining parameter byte is taken as the packed DIB.
  const std::span<const uint8_t> dib_bytes = in.Rest();
  if (!in.ok()) return;
  const auto dib = RecordDib(dc_, dib_bytes, usage);
  brush.Style = 5;
  if (dib) brush.Pattern = PatternOf(*dib);
  dc_.CreateInFreeSlot(brush);
}

void WmfPlayer::CreatePalette(StickyReader& in) {
  in.U16LE();  // start
  const size_t count = in.Count(in.U16LE(), 4, 1024);
  PaletteObject palette;
  // Each entry is four bytes: red, green, blue and a byte that is ignored.
  for (size_t i = 0; i < count; ++i) {
    const uint8_t r = in.U8(), g = in.U8(), b = in.U8();
    in.U8();
    palette.Colors.push_back(toolkit::RGB(r, g, b));
  }
  dc_.CreateInFreeSlot(std::move(palette));
}

// STRETCHDIB, DIBSTRETCHBLT, DIBBITBLT, SETDIBTODEV: the DIB follows the
// fixed parameters. DIBSTRETCHBLT and DIBBITBLT without a DIB are pattern
// blits with one reserved word.
void WmfPlayer::Blit(uint16_t function, StickyReader& in, size_t param_bytes) {
  // SETDIBTODEV carries no raster operation, so it keeps this default.
  uint32_t rop = kSrcCopy;
  // The source rectangle is in DIB pixels and the destination in logical units; each case fills
  // them from its own layout, height before width and y before x.
  int ys = 0, xs = 0, hs = 0, ws = 0;
  double yd = 0, xd = 0, hd = 0, wd = 0;
  uint16_t usage = 0;
  switch (function) {
    case kStretchDib:
      rop = in.U32LE();
      usage = in.U16LE();
      hs = in.I16LE(), ws = in.I16LE(), ys = in.I16LE(), xs = in.I16LE();
      hd = in.I16LE(), wd = in.I16LE(), yd = in.I16LE(), xd = in.I16LE();
      break;
    case kDibStretchBlt:
      rop = in.U32LE();
      // 4 bytes of raster operation plus 9 words: a record of exactly 22 parameter bytes holds no
      // DIB. The 10 skipped bytes come before the destination height, width, y and x.
      if (param_bytes == 4 + 2 * 9) {
        in.Skip(10);
        hd = in.I16LE(), wd = in.I16LE(), yd = in.I16LE(), xd = in.I16LE();
        if (in.ok()) dc_.PatBlt(xd, yd, wd, hd, rop);
        return;
      }
      hs = in.I16LE(), ws = in.I16LE(), ys = in.I16LE(), xs = in.I16LE();
      hd = in.I16LE(), wd = in.I16LE(), yd = in.I16LE(), xd = in.I16LE();
      break;
    case kDibBitBlt:
      rop = in.U32LE();
      // The same test for DIBBITBLT: 4 + 14 = 18 parameter bytes mean no DIB, and the 6 skipped
      // bytes come before the destination.
      if (param_bytes == 4 + 2 * 7) {
        in.Skip(6);
        hd = in.I16LE(), wd = in.I16LE(), yd = in.I16LE(), xd = in.I16LE();
        if (in.ok()) dc_.PatBlt(xd, yd, wd, hd, rop);
        return;
      }
      ys = in.I16LE(), xs = in.I16LE();
      hd = in.I16LE(), wd = in.I16LE(), yd = in.I16LE(), xd = in.I16LE();
      // A plain blit has no source size, so it copies a source area the size of the destination,
      // truncated to whole pixels.
      hs = static_cast<int>(hd), ws = static_cast<int>(wd);
      break;
    default: {  // kSetDibToDev
      usage = in.U16LE();
      in.U16LE();  // scan count
      in.U16LE();  // start scan
      ys = in.I16LE(), xs = in.I16LE();
      hs = in.I16LE(), ws = in.I16LE();
      yd = in.I16LE(), xd = in.I16LE();
      // SETDIBTODEV draws unscaled: the destination size equals the source size.
      hd = hs, wd = ws;
      break;
    }
  }
  const std::span<const uint8_t> dib_bytes = in.Rest();
  if (!in.ok()) return;
  const auto dib = RecordDib(dc_, dib_bytes, usage);
  if (!dib) return;
  // Cost is one unit per 16 pixels, so a 64x64 DIB costs 256. The product is formed in 64 bits so
  // large dimensions cannot overflow int.
  dc_.Charge(int64_t{dib->Width} * dib->Height / 16);
  // The blits' source rows count from the top, the others' from the bottom.
  if (function == kDibStretchBlt || function == kDibBitBlt) ys = dib->Height - ys - hs;
  dc_.DibBlt(xd, yd, wd, hd, xs, ys, ws, hs, *dib, rop);
}

void WmfPlayer::Play(uint16_t function, StickyReader& in, size_t param_bytes) {
  // Writes through this reference change the device's current state for every following record.
  MetafileDevice::State& s = dc_.Dc();
  switch (function) {
    case kSaveDc: dc_.SaveDc(); break;
    case kRestoreDc: dc_.RestoreDc(in.I16LE()); break;
    case kSetBkMode: s.BkMode = in.U16LE(); break;
    case kSetBkColor: s.BkColor = dc_.ResolveColor(in.U32LE()); break;
    case kSetMapMode:
      // Only isotropic matters: whatever the mode, the picture's window is
      // what the rectangle stretches.
      s.MapMode = in.U16LE();
      dc_.MappingChanged();
      break;
    case kSetRop2: s.Rop2 = in.U16LE(); break;
    case kSetPolyFillMode: s.FillMode = in.U16LE(); break;
    case kSetWindowOrg: {
      // Coordinate pairs are stored y first, so y is read before x.
      const double y = in.I16LE(), x = in.I16LE();
      if (in.ok()) s.WindowOrg = {x, y};
      // Called even when the read failed; the state is then unchanged.
      dc_.MappingChanged();
      break;
    }
    case kWmfSetWindowExt: {
      const double y = in.I16LE(), x = in.I16LE();
      // A zero extent on either axis is ignored and the previous extent kept, so the extent never
      // becomes zero, as PlayWmf also ensures for the starting one.
      if (in.ok() && x != 0 && y != 0) s.WindowExt = {x, y};
      dc_.MappingChanged();
      break;
    }
    case kOffsetWindowOrg: {
      const double y = in.I16LE(), x = in.I16LE();
      if (in.ok()) s.WindowOrg = {s.WindowOrg.X + x, s.WindowOrg.Y + y};
      dc_.MappingChanged();
      break;
    }
    case kScaleWindowExt: {
      const double yd = in.I16LE(), yn = in.I16LE(), xd = in.I16LE(), xn = in.I16LE();
      // Each axis is multiplied by its numerator over its denominator; any zero factor drops the
      // whole record. For example, an x extent of 1000 with xn 1 and xd 2 becomes 500.
      if (in.ok() && yd != 0 && xd != 0 && yn != 0 && xn != 0) s.WindowExt = {s.WindowExt.X * xn / xd, s.WindowExt.Y * yn / yd};
      dc_.MappingChanged();
      break;
    }
    case kSetViewportOrg:
    case kSetViewportExt:
    case kOffsetViewportOrg:
    case kScaleViewportExt:
      break;  // the rectangle played into is the viewport
    case kCreatePenIndirect: CreatePen(in); break;
    case kCreateBrushIndirect: CreateBrush(in); break;
    case kDibCreatePatternBrush: CreatePatternBrush(in); break;
    case kCreatePalette: CreatePalette(in); break;
    case kCreateFontIndirect:
    // Fonts and regions are not drawn, but each still takes a slot so that later object indexes
    // match the file.
    case kCreateRegion: dc_.CreateInFreeSlot(OtherObject{}); break;
    case kSelectObject: dc_.Select(in.U16LE()); break;
    case kSelectPalette: dc_.SelectPalette(in.U16LE()); break;
    case kDeleteObject: dc_.Delete(in.U16LE()); break;
    // The region index is not read: selecting any region resets the clip.
    case kSelectClipRegion: dc_.ResetClip(); break;
    case kMoveTo: {
      const double y = in.I16LE(), x = in.I16LE();
      if (in.ok()) dc_.MoveTo({x, y});
      break;
    }
    case kLineTo: {
      const double y = in.I16LE(), x = in.I16LE();
      if (in.ok()) dc_.LineTo({x, y});
      break;
    }
    case kPolygon:
    case kPolyline: {
      // The count word is read before ReadPoints runs, because function arguments are evaluated
      // before the call.
      const std::vector<TPointF> points = ReadPoints(in, in.U16LE(), true);
      if (!in.ok()) break;
      if (function == kPolygon)
        dc_.DrawPolygon(points);
      else
        dc_.DrawPolyline(points);
      break;
    }
    case kPolyPolygon: {
      // The layout is the polygon count, then one point count per polygon, then all the points in
      // sequence.
      const size_t polygons = in.Count(in.U16LE(), 2, SIZE_MAX);
      std::vector<uint16_t> counts(polygons);
      for (uint16_t& c : counts) c = in.U16LE();
      std::vector<std::vector<TPointF>> all;
      for (uint16_t c : counts) all.push_back(ReadPoints(in, c, true));
      if (in.ok()) dc_.DrawPolyPolygon(all);
      break;
    }
    case kRectangle: {
      const Box b = ReadBox(in);
      if (in.ok()) dc_.DrawRectangle(b.l, b.t, b.r, b.b);
      break;
    }
    case kEllipse: {
      const Box b = ReadBox(in);
      if (in.ok()) dc_.DrawEllipse(b.l, b.t, b.r, b.b);
      break;
    }
    case kRoundRect: {
      // The corner ellipse height and width come before the box.
      const double h = in.I16LE(), w = in.I16LE();
      const Box b = ReadBox(in);
      if (in.ok()) dc_.DrawRoundRect(b.l, b.t, b.r, b.b, w, h);
      break;
    }
    case kArc:
    case kPie:
    case kChord: {
      // The radial end point comes first, then the start point, each y first, then the bounding
      // box.
      const double ye = in.I16LE(), xe = in.I16LE(), ys = in.I16LE(), xs = in.I16LE();
      const Box b = ReadBox(in);
      const auto kind = function == kArc   ? MetafileDevice::ArcKind::kArc
                        : function == kPie ? MetafileDevice::ArcKind::kPie
                                           : MetafileDevice::ArcKind::kChord;
      if (in.ok()) dc_.DrawArc(kind, b.l, b.t, b.r, b.b, {xs, ys}, {xe, ye});
      break;
    }
    case kSetPixel: {
      const uint32_t color = in.U32LE();
      // Here the colour comes before the coordinates.
      const double y = in.I16LE(), x = in.I16LE();
      if (in.ok()) dc_.SetPixel({x, y}, dc_.ResolveColor(color));
      break;
    }
    case kIntersectClipRect:
    case kExcludeClipRect: {
      const Box b = ReadBox(in);
      if (!in.ok()) break;
      if (function == kIntersectClipRect)
        dc_.IntersectClipRect(b.l, b.t, b.r, b.b);
      else
        dc_.ExcludeClipRect(b.l, b.t, b.r, b.b);
      break;
    }
    case kOffsetClipRgn: {
      const double y = in.I16LE(), x = in.I16LE();
      if (in.ok()) dc_.OffsetClip(x, y);
      break;
    }
    case kPatBlt: {
      const uint32_t rop = in.U32LE();
      const double h = in.I16LE(), w = in.I16LE(), y = in.I16LE(), x = in.I16LE();
      if (in.ok()) dc_.PatBlt(x, y, w, h, rop);
      break;
    }
    case kStretchDib:
    case kDibStretchBlt:
    case kDibBitBlt:
    case kSetDibToDev: Blit(function, in, param_bytes); break;
    case kExtTextOut: {
      in.I16LE();  // y
      in.I16LE();  // x
      in.I16LE();  // string length
      const uint16_t options = in.U16LE();
      // Without either option no rectangle follows the options word, so nothing more is read.
      if ((options & (kEtoOpaque | kEtoClipped)) == 0) break;
      // This rectangle is stored left, top, right, bottom, the reverse of ReadBox's order.
      const double l = in.I16LE(), t = in.I16LE(), r = in.I16LE(), b = in.I16LE();
      // Clipping alone draws nothing, since the text itself is never drawn.
      if (in.ok() && (options & kEtoOpaque)) dc_.FillOpaqueRect(l, t, r, b);
      break;
    }
    default: break;
  }
}

}  // namespace

// Plays one frame's records into rect. It returns complete at the end record or when the data runs
// out, corrupt on an impossible record size, and over budget once dc.WithinBounds turns false.
TMetafilePlayResult PlayWmf(std::span<const uint8_t> bytes, const TMetafile::Frame& frame, TCanvas& canvas,
                            const TRect& rect) {
  MetafileDevice dc(canvas, frame.Handles);
  MetafileDevice::State& s = dc.Dc();
  s.MapMode = 8;  // the window stretches onto the rectangle on both axes
  s.WindowOrg = {double(frame.Left), double(frame.Top)};
  const double w = double(frame.Right - frame.Left), h = double(frame.Bottom - frame.Top);
  // A zero-width or zero-height frame gets extent 1 on that axis so that the mapping stays finite.
  s.WindowExt = {w != 0 ? w : 1, h != 0 ? h : 1};
  dc.SetWindowOntoRect(rect);
  dc.MappingChanged();
  WmfPlayer player(dc);

  StickyReader in(bytes);
  in.Seek(frame.RecordsOffset);
  while (dc.WithinBounds()) {
    if (in.Remaining() < 6) return TMetafilePlayResult::kComplete;  // no end record: what is there was played
    const uint32_t words = in.U32LE();
    const uint16_t function = in.U16LE();
    if (function == kWmfEof) return TMetafilePlayResult::kComplete;
    // The size counts 16-bit words, including the 6-byte size and function header, so fewer than 3
    // cannot be valid. It is computed in 64 bits so that words * 2 cannot wrap; for example, words
    // 5 gives 4 parameter bytes.
    if (words < 3 || uint64_t{words} * 2 - 6 > in.Remaining()) return TMetafilePlayResult::kCorrupt;
    const size_t param_bytes = size_t{words} * 2 - 6;
    // Handlers read from a reader limited to this record's parameters, so the next record's
    // position does not depend on how much they read.
    StickyReader params = in.Sub(param_bytes);
    // Every record costs one unit of budget, including those that are skipped.
    dc.Charge(1);
    player.Play(function, params, param_bytes);
  }
  return TMetafilePlayResult::kOverBudget;
}

}  // namespace snaphook::gdi
