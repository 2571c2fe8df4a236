// The EMF record player. A record is a 32-bit type, a 32-bit size in bytes
// (a multiple of 4, header included) and its fields, 32-bit unless the
// record's name says 16; bitmaps sit inside the record at offsets it
// states. Records the player does not draw (text, fonts, comments with
// their embedded content, colour management, OpenGL) are skipped by their
// size.

#include <cstring>
#include <vector>

#include "platform/gdi/metafile_player.h"
#include "platform/toolkit/sticky_reader.h"

namespace snaphook::gdi {

namespace {

using toolkit::StickyReader;

// Record type numbers as they appear in each record's first 32-bit field. Play dispatches on them,
// and any type that Play's switch does not name reaches its default case and draws nothing.
enum EmfRecord : uint32_t {
  kHeader = 1, kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5, kPolylineTo = 6,
  kPolyPolyline = 7, kPolyPolygon = 8, kSetWindowExtEx = 9, kSetWindowOrgEx = 10, kSetViewportExtEx = 11,
  kSetViewportOrgEx = 12, kEof = 14, kSetPixelV = 15, kSetMapMode = 17, kSetBkMode = 18,
  kSetPolyFillMode = 19, kSetRop2 = 20, kSetBkColor = 25, kOffsetClipRgn = 26, kMoveToEx = 27,
  kExcludeClipRect = 29, kIntersectClipRect = 30, kScaleViewportExtEx = 31, kScaleWindowExtEx = 32,
  kSaveDc = 33, kRestoreDc = 34, kSetWorldTransform = 35, kModifyWorldTransform = 36, kSelectObject = 37,
  kCreatePen = 38, kCreateBrushIndirect = 39, kDeleteObject = 40, kEllipse = 42, kRectangle = 43,
  kRoundRect = 44, kArc = 45, kChord = 46, kPie = 47, kSelectPalette = 48, kCreatePalette = 49,
  kLineTo = 54, kArcTo = 55, kSetArcDirection = 57, kBeginPath = 59, kEndPath = 60, kCloseFigure = 61,
  kFillPath = 62, kStrokeAndFillPath = 63, kStrokePath = 64, kSelectClipPath = 67, kAbortPath = 68,
  kExtSelectClipRgn = 75, kBitBlt = 76, kStretchBlt = 77, kSetDiBitsToDevice = 80, kStretchDiBits = 81,
  kExtCreateFontIndirectW = 82, kExtTextOutA = 83, kExtTextOutW = 84, kPolyBezier16 = 85, kPolygon16 = 86,
  kPolyline16 = 87, kPolyBezierTo16 = 88, kPolylineTo16 = 89, kPolyPolyline16 = 90, kPolyPolygon16 = 91,
  kCreateMonoBrush = 93, kCreateDibPatternBrushPt = 94, kExtCreatePen = 95,
};

// Option bit of the text-output records; when set, Play fills the record's rectangle even though
// the string itself is never drawn.
constexpr uint32_t kEtoOpaque = 0x0002;
// Raster operation assumed for SETDIBITSTODEVICE, whose record carries none; Blit overwrites it
// from the record for STRETCHDIBITS.
constexpr uint32_t kSrcCopy = 0x00CC0020;

struct Box {
  double l, t, r, b;
};
// Reads four signed 32-bit fields in left, top, right, bottom order and widens them to double, the
// type the device's drawing calls take.
Box ReadBox(StickyReader& in) {
  const double l = in.I32LE(), t = in.I32LE(), r = in.I32LE(), b = in.I32LE();
  return {l, t, r, b};
}

// Copies the 32 bits into a float with memcpy rather than a pointer cast. NaN and infinities pass
// through unchanged and are rejected later by WorldTransform's IsFinite check.
float ReadFloat(StickyReader& in) {
  const uint32_t bits = in.U32LE();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The six floats are stored in the order M11, M12, M21, M22, Dx, Dy.
Affine ReadXform(StickyReader& in) {
  Affine x;
  x.M11 = ReadFloat(in), x.M12 = ReadFloat(in), x.M21 = ReadFloat(in), x.M22 = ReadFloat(in);
  x.Dx = ReadFloat(in), x.Dy = ReadFloat(in);
  return x;
}

// Plays a single record. dc_ holds the device state shared by every record of the file. record_ is
// the whole record, header included, because the bitmap offsets in blit and brush records count
// from the record's start, not from the fields reader passed as `in`.
class EmfPlayer {
public:
  EmfPlayer(MetafileDevice& dc, std::span<const uint8_t> record) : dc_(dc), record_(record) {}
  void Play(uint32_t type, StickyReader& in);

private:
  // The packed DIB a record points at with offset and size pairs.
  std::optional<TDib24> Dib(uint32_t off_bmi, uint32_t cb_bmi, uint32_t off_bits, uint32_t cb_bits, uint32_t usage);
  void PolyRecord(uint32_t type, StickyReader& in, bool short_points);
  void PolyPolyRecord(uint32_t type, StickyReader& in, bool short_points);
  void Blit(uint32_t type, StickyReader& in);
  void ExtCreatePen(StickyReader& in);
  void PatternBrush(StickyReader& in);
  void ClipRegion(StickyReader& in);
  void WorldTransform(uint32_t type, StickyReader& in);

  MetafileDevice& dc_;
  std::span<const uint8_t> record_;
};

// The sums are taken in 64 bits so that an offset plus a size cannot wrap: off_bmi 0xFFFFFFF0 with
// cb_bmi 0x20 gives 0x100000010 and is rejected, rather than wrapping to 0x10. An empty info
// header yields nullopt. Usage 1 selects palette indexes resolved through the current palette; any
// other value selects RGB.
std::optional<TDib24> EmfPlayer::Dib(uint32_t off_bmi, uint32_t cb_bmi, uint32_t off_bits, uint32_t cb_bits,
                                     uint32_t usage) {
  const uint64_t size = record_.size();
  if (cb_bmi == 0 || uint64_t{off_bmi} + cb_bmi > size || uint64_t{off_bits} + cb_bits > size) return std::nullopt;
  return UnpackPackedDib(record_.subspan(off_bmi, cb_bmi), record_.subspan(off_bits, cb_bits),
                         usage == 1 ? DibColorUsage::kPaletteIndexes : DibColorUsage::kRgb, dc_.Dc().Palette,
                         dc_.MaxDibPixels());
}

// Each poly record is a 16-byte bounds box (ignored), a point count, then the points, read as
// 16-bit pairs when short_points is set. The default branch is reached only by the two
// PolyBezierTo types, since Play routes no other types here.
void EmfPlayer::PolyRecord(uint32_t type, StickyReader& in, bool short_points) {
  in.Skip(16);  // bounds
  const std::vector<TPointF> points = ReadPoints(in, in.U32LE(), short_points);
  if (!in.ok()) return;
  switch (type) {
    case kPolygon:
    case kPolygon16: dc_.DrawPolygon(points); break;
    case kPolyline:
    case kPolyline16: dc_.DrawPolyline(points); break;
    case kPolylineTo:
    case kPolylineTo16: dc_.DrawPolylineTo(points); break;
    case kPolyBezier:
    case kPolyBezier16: dc_.DrawBezier(points, false); break;
    default: dc_.DrawBezier(points, true); break;
  }
}

void EmfPlayer::PolyPolyRecord(uint32_t type, StickyReader& in, bool short_points) {
  in.Skip(16);  // bounds
  // The field layout is bounds, polygon count, total point count, one count per polygon, then all
  // the points. The polygon count goes through in.Count at 4 bytes per entry before it sizes the
  // vector.
  const size_t polygons = in.Count(in.U32LE(), 4, SIZE_MAX);
  const uint32_t total = in.U32LE();
  std::vector<uint32_t> counts(polygons);
  uint64_t sum = 0;
  for (uint32_t& c : counts) sum += (c = in.U32LE());
  // The per-polygon counts are summed in 64 bits and must equal the stated total, which must also
  // fit the remaining bytes at 4 or 8 bytes a point. For example, counts 3 and 4 with a total of 7
  // pass, while a total of 8 drops the whole record.
  if (!in.ok() || sum != total || in.Count(sum, short_points ? 4 : 8, SIZE_MAX) != sum) return;
  std::vector<std::vector<TPointF>> all;
  for (uint32_t c : counts) all.push_back(ReadPoints(in, c, short_points));
  if (!in.ok()) return;
  if (type == kPolyPolygon || type == kPolyPolygon16) {
    dc_.DrawPolyPolygon(all);
  } else {
    // PolyPolyline has no joined form here: each part is drawn as a separate open polyline.
    for (const auto& line : all) dc_.DrawPolyline(line);
  }
}

void EmfPlayer::Blit(uint32_t type, StickyReader& in) {
  in.Skip(16);  // bounds
  // The DIB records lay out destination origin, source origin, source size, bitmap offsets and
  // colour usage. Only STRETCHDIBITS goes on to give a raster operation and a destination size;
  // otherwise the destination takes the source's size.
  if (type == kStretchDiBits || type == kSetDiBitsToDevice) {
    const int32_t xd = in.I32LE(), yd = in.I32LE(), xs = in.I32LE(), ys = in.I32LE();
    const int32_t ws = in.I32LE(), hs = in.I32LE();
    const uint32_t off_bmi = in.U32LE(), cb_bmi = in.U32LE(), off_bits = in.U32LE(), cb_bits = in.U32LE();
    const uint32_t usage = in.U32LE();
    uint32_t rop = kSrcCopy;
    int32_t wd = ws, hd = hs;
    if (type == kStretchDiBits) {
      rop = in.U32LE();
      wd = in.I32LE();
      hd = in.I32LE();
    }
    if (!in.ok()) return;
    // With no info header there is no bitmap, so the raster operation is applied as a pattern blit
    // over the destination.
    if (cb_bmi == 0) {
      dc_.PatBlt(xd, yd, wd, hd, rop);
      return;
    }
    if (const auto dib = Dib(off_bmi, cb_bmi, off_bits, cb_bits, usage)) {
      // Bitmaps are charged in proportion to their pixels, using a 64-bit product. For example,
      // 640 x 480 costs 307200 / 16 = 19200 units, which counts against the budget PlayEmf's loop
      // checks.
      dc_.Charge(int64_t{dib->Width} * dib->Height / 16);
      dc_.DibBlt(xd, yd, wd, hd, xs, ys, ws, hs, *dib, rop);
    }
    return;
  }
  // BITBLT and STRETCHBLT: destination, raster operation, source origin and
  // transform, background colour, then the DIB (absent for pattern blits).
  const int32_t xd = in.I32LE(), yd = in.I32LE(), wd = in.I32LE(), hd = in.I32LE();
  const uint32_t rop = in.U32LE();
  const int32_t xs = in.I32LE(), ys = in.I32LE();
  in.Skip(24 + 4);  // source transform, background colour
  const uint32_t usage = in.U32LE(), off_bmi = in.U32LE(), cb_bmi = in.U32LE(), off_bits = in.U32LE();
  const uint32_t cb_bits = in.U32LE();
  int32_t ws = wd, hs = hd;
  if (type == kStretchBlt) {
    ws = in.I32LE();
    hs = in.I32LE();
  }
  // A short read is tolerated only when there is no bitmap, so a pattern blit whose trailing
  // fields are cut off still paints with the values that were read.
  if (!in.ok() && cb_bmi != 0) return;
  if (cb_bmi == 0) {
    dc_.PatBlt(xd, yd, wd, hd, rop);
    return;
  }
  if (const auto dib = Dib(off_bmi, cb_bmi, off_bits, cb_bits, usage)) {
    dc_.Charge(int64_t{dib->Width} * dib->Height / 16);
    // The source's rows count from the top in these records.
    const int64_t from_bottom = int64_t{dib->Height} - ys - hs;
    if (from_bottom < INT32_MIN || from_bottom > INT32_MAX) return;
    dc_.DibBlt(xd, yd, wd, hd, xs, static_cast<int>(from_bottom), ws, hs, *dib, rop);
  }
}

// Field order is object index, 16 bytes of bitmap offsets, style, width, brush style and colour.
// Only the low four bits of the style field are kept, and the width is read unsigned.
void EmfPlayer::ExtCreatePen(StickyReader& in) {
  const uint32_t index = in.U32LE();
  in.Skip(16);  // the pattern bitmap of hatched pens is not drawn
  PenObject pen;
  pen.Style = static_cast<int>(in.U32LE() & 0x0F);
  pen.Width = in.U32LE();
  const uint32_t brush_style = in.U32LE();
  const uint32_t color = in.U32LE();
  if (!in.ok()) return;
  if (brush_style == 1) pen.Style = 5;  // a null brush draws no line
  pen.Color = dc_.ResolveColor(color);
  dc_.CreateAt(index, pen);
}

// Mono and DIB pattern brushes share this layout. If the bitmap cannot be unpacked, the brush is
// still created without a pattern, so a later Select or Delete of that index finds an object.
void EmfPlayer::PatternBrush(StickyReader& in) {
  const uint32_t index = in.U32LE(), usage = in.U32LE();
  const uint32_t off_bmi = in.U32LE(), cb_bmi = in.U32LE(), off_bits = in.U32LE(), cb_bits = in.U32LE();
  if (!in.ok()) return;
  BrushObject brush;
  brush.Style = 5;
  if (const auto dib = Dib(off_bmi, cb_bmi, off_bits, cb_bits, usage)) brush.Pattern = PatternOf(*dib);
  dc_.CreateAt(index, brush);
}

void EmfPlayer::ClipRegion(StickyReader& in) {
  const uint32_t data_size = in.U32LE();
  const auto mode = static_cast<RegionMode>(in.U32LE());
  // The mode must lie between 1 and 5 before it is used as a RegionMode. Empty data in any mode
  // other than copy is ignored.
  if (!in.ok() || static_cast<uint32_t>(mode) < 1 || static_cast<uint32_t>(mode) > 5) return;
  if (data_size == 0) {
    // Only a copy of nothing means anything: back to no clip.
    if (mode == RegionMode::kCopy) dc_.ResetClip();
    return;
  }
  // The region header (32 bytes: size, type, count, data size, bounds),
  // then its rectangles in reference-device pixels.
  StickyReader data = in.Sub(data_size);
  data.U32LE();
  data.U32LE();
  const size_t count = data.Count(data.U32LE(), 16, kMaxClipRects);
  data.Skip(4 + 16);
  std::vector<TRect> rects;
  for (size_t i = 0; i < count; ++i) {
    const int32_t l = data.I32LE(), t = data.I32LE(), r = data.I32LE(), b = data.I32LE();
    rects.push_back({l, t, r, b});
  }
  if (data.ok()) dc_.CombineClip(std::move(rects), mode, true);
}

void EmfPlayer::WorldTransform(uint32_t type, StickyReader& in) {
  const Affine x = ReadXform(in);
  // SETWORLDTRANSFORM carries no mode field and is treated as mode 4, replacing the transform
  // outright.
  uint32_t mode = 4;  // set
  if (type == kModifyWorldTransform) mode = in.U32LE();
  // A non-finite transform or an unknown mode leaves the world transform unchanged and skips
  // MappingChanged.
  if (!in.ok() || !x.IsFinite()) return;
  Affine& world = dc_.Dc().World;
  switch (mode) {
    case 1: world = Affine{}; break;              // identity
    case 2: world = world.After(x); break;        // x, then the current transform
    case 3: world = x.After(world); break;        // the current transform, then x
    case 4: world = x; break;
    default: return;
  }
  dc_.MappingChanged();
}

void EmfPlayer::Play(uint32_t type, StickyReader& in) {
  // s refers to the device's current state, so the setter cases below write into it directly.
  // Every change to extents, origins, map mode or world transform is followed by MappingChanged.
  MetafileDevice::State& s = dc_.Dc();
  switch (type) {
    case kPolygon: case kPolyline: case kPolylineTo: case kPolyBezier: case kPolyBezierTo:
      PolyRecord(type, in, false);
      break;
    case kPolygon16: case kPolyline16: case kPolylineTo16: case kPolyBezier16: case kPolyBezierTo16:
      PolyRecord(type, in, true);
      break;
    case kPolyPolygon: case kPolyPolyline: PolyPolyRecord(type, in, false); break;
    case kPolyPolygon16: case kPolyPolyline16: PolyPolyRecord(type, in, true); break;
    case kSetWindowExtEx: case kSetWindowOrgEx: case kSetViewportExtEx: case kSetViewportOrgEx: {
      const double x = in.I32LE(), y = in.I32LE();
      if (!in.ok()) break;
      // A zero window or viewport extent is ignored and the previous extent stays in place;
      // origins accept any value.
      if (type == kSetWindowExtEx && x != 0 && y != 0) s.WindowExt = {x, y};
      if (type == kSetViewportExtEx && x != 0 && y != 0) s.ViewportExt = {x, y};
      if (type == kSetWindowOrgEx) s.WindowOrg = {x, y};
      if (type == kSetViewportOrgEx) s.ViewportOrg = {x, y};
      dc_.MappingChanged();
      break;
    }
    case kScaleViewportExtEx: case kScaleWindowExtEx: {
      const double xn = in.I32LE(), xd = in.I32LE(), yn = in.I32LE(), yd = in.I32LE();
      if (!in.ok() || xn == 0 || xd == 0 || yn == 0 || yd == 0) break;
      TPointF& ext = type == kScaleWindowExtEx ? s.WindowExt : s.ViewportExt;
      // For example, an extent of (1000, 600) scaled by 1/2 and 3/1 becomes (500, 1800). Any zero
      // numerator or denominator drops the record before this point.
      ext = {ext.X * xn / xd, ext.Y * yn / yd};
      dc_.MappingChanged();
      break;
    }
    case kSetMapMode:
      s.MapMode = static_cast<int>(in.U32LE());
      dc_.MappingChanged();
      break;
    case kSetBkMode: s.BkMode = static_cast<int>(in.U32LE()); break;
    case kSetPolyFillMode: s.FillMode = static_cast<int>(in.U32LE()); break;
    case kSetRop2: s.Rop2 = static_cast<int>(in.U32LE()); break;
    case kSetBkColor: s.BkColor = dc_.ResolveColor(in.U32LE()); break;
    // A stored value of 2 sets clockwise; any other value sets counterclockwise.
    case kSetArcDirection: s.Clockwise = in.U32LE() == 2; break;
    case kSetPixelV: {
      const double x = in.I32LE(), y = in.I32LE();
      const uint32_t color = in.U32LE();
      if (in.ok()) dc_.SetPixel({x, y}, dc_.ResolveColor(color));
      break;
    }
    case kMoveToEx: case kLineTo: {
      const double x = in.I32LE(), y = in.I32LE();
      if (!in.ok()) break;
      if (type == kMoveToEx)
        dc_.MoveTo({x, y});
      else
        dc_.LineTo({x, y});
      break;
    }
    case kOffsetClipRgn: {
      const double x = in.I32LE(), y = in.I32LE();
      if (in.ok()) dc_.OffsetClip(x, y);
      break;
    }
    case kExcludeClipRect: case kIntersectClipRect: {
      const Box b = ReadBox(in);
      if (!in.ok()) break;
      if (type == kIntersectClipRect)
        dc_.IntersectClipRect(b.l, b.t, b.r, b.b);
      else
        dc_.ExcludeClipRect(b.l, b.t, b.r, b.b);
      break;
    }
    case kSaveDc: dc_.SaveDc(); break;
    // The saved-state number is passed on signed and is not checked here.
    case kRestoreDc: dc_.RestoreDc(in.I32LE()); break;
    case kSetWorldTransform: case kModifyWorldTransform: WorldTransform(type, in); break;
    case kSelectObject: dc_.Select(in.U32LE()); break;
    case kDeleteObject: dc_.Delete(in.U32LE()); break;
    case kSelectPalette: dc_.SelectPalette(in.U32LE()); break;
    case kCreatePen: {
      const uint32_t index = in.U32LE();
      PenObject pen;
      pen.Style = static_cast<int>(in.U32LE() & 0x0F);
      // The pen width is the x of a point; the y field that follows is read and discarded.
      pen.Width = in.I32LE();
      in.I32LE();
      const uint32_t color = in.U32LE();
      if (!in.ok()) break;
      pen.Color = dc_.ResolveColor(color);
      dc_.CreateAt(index, pen);
      break;
    }
    case kExtCreatePen: ExtCreatePen(in); break;
    case kCreateBrushIndirect: {
      const uint32_t index = in.U32LE();
      BrushObject brush;
      brush.Style = static_cast<int>(in.U32LE());
      const uint32_t color = in.U32LE();
      brush.Hatch = static_cast<int>(in.U32LE());
      if (!in.ok()) break;
      brush.Color = dc_.ResolveColor(color);
      // Style values above 2 are replaced by 0, so only styles 0 to 2 reach the device from this
      // record.
      if (brush.Style > 2) brush.Style = 0;
      dc_.CreateAt(index, brush);
      break;
    }
    case kCreateDibPatternBrushPt: case kCreateMonoBrush: PatternBrush(in); break;
    case kCreatePalette: {
      const uint32_t index = in.U32LE();
      in.U16LE();  // version
      // At most 1024 entries of 4 bytes each are read. The fourth byte of each entry is discarded,
      // and the palette is stored only if every read succeeded.
      const size_t count = in.Count(in.U16LE(), 4, 1024);
      PaletteObject palette;
      for (size_t i = 0; i < count; ++i) {
        const uint8_t r = in.U8(), g = in.U8(), b = in.U8();
        in.U8();
        palette.Colors.push_back(toolkit::RGB(r, g, b));
      }
      if (in.ok()) dc_.CreateAt(index, std::move(palette));
      break;
    }
    // Fonts are not drawn, but the slot still receives a placeholder object so that later Select
    // and Delete calls on that index refer to an existing entry.
    case kExtCreateFontIndirectW: dc_.CreateAt(in.U32LE(), OtherObject{}); break;
    case kEllipse: case kRectangle: {
      const Box b = ReadBox(in);
      if (!in.ok()) break;
      if (type == kEllipse)
        dc_.DrawEllipse(b.l, b.t, b.r, b.b);
      else
        dc_.DrawRectangle(b.l, b.t, b.r, b.b);
      break;
    }
    case kRoundRect: {
      const Box b = ReadBox(in);
      const double w = in.I32LE(), h = in.I32LE();
      if (in.ok()) dc_.DrawRoundRect(b.l, b.t, b.r, b.b, w, h);
      break;
    }
    case kArc: case kArcTo: case kChord: case kPie: {
      const Box b = ReadBox(in);
      const double xs = in.I32LE(), ys = in.I32LE(), xe = in.I32LE(), ye = in.I32LE();
      if (!in.ok()) break;
      const auto kind = type == kPie     ? MetafileDevice::ArcKind::kPie
                        : type == kChord ? MetafileDevice::ArcKind::kChord
                                         : MetafileDevice::ArcKind::kArc;
      dc_.DrawArc(kind, b.l, b.t, b.r, b.b, {xs, ys}, {xe, ye});
      break;
    }
    case kBeginPath: dc_.BeginPath(); break;
    case kEndPath: dc_.EndPath(); break;
    case kCloseFigure: dc_.CloseFigure(); break;
    case kAbortPath: dc_.AbortPath(); break;
    case kFillPath: dc_.FillPath(); break;
    case kStrokePath: dc_.StrokePath(); break;
    case kStrokeAndFillPath: dc_.StrokeAndFillPath(); break;
    case kSelectClipPath: {
      const uint32_t mode = in.U32LE();
      if (in.ok() && mode >= 1 && mode <= 5) dc_.SelectClipPath(static_cast<RegionMode>(mode));
      break;
    }
    case kExtSelectClipRgn: ClipRegion(in); break;
    case kBitBlt: case kStretchBlt: case kSetDiBitsToDevice: case kStretchDiBits: Blit(type, in); break;
    // Only the opaque rectangle is used: the fixed fields before it are skipped, and the string,
    // its offsets and its spacing are never read.
    case kExtTextOutA: case kExtTextOutW: {
      in.Skip(16 + 4 + 8);  // bounds, graphics mode, scales
      in.Skip(8 + 4 + 4);   // reference point, character count, string offset
      const uint32_t options = in.U32LE();
      const Box b = ReadBox(in);
      if (in.ok() && (options & kEtoOpaque)) dc_.FillOpaqueRect(b.l, b.t, b.r, b.b);
      break;
    }
    default: break;
  }
}

}  // namespace

TMetafilePlayResult PlayEmf(std::span<const uint8_t> bytes, const TMetafile::Frame& frame, TCanvas& canvas,
                            const TRect& rect) {
  MetafileDevice dc(canvas, frame.Handles);
  // Reference-device pixels per millimetre, and the frame in those pixels
  // mapped onto the rectangle; products first, so that a frame of whole
  // pixels maps exactly (doubles hold these products of 32-bit fields
  // exactly enough, where 64-bit integers could overflow).
  const double px_mm_x = double(frame.DeviceWidth) / double(frame.DeviceMmWidth);
  const double px_mm_y = double(frame.DeviceHeight) / double(frame.DeviceMmHeight);
  const double mm_x = double(frame.DeviceMmWidth) * 100, mm_y = double(frame.DeviceMmHeight) * 100;
  const double fl = double(frame.Left) * double(frame.DeviceWidth) / mm_x;
  const double ft = double(frame.Top) * double(frame.DeviceHeight) / mm_y;
  const double fw = double(frame.Right - frame.Left) * double(frame.DeviceWidth) / mm_x;
  const double fh = double(frame.Bottom - frame.Top) * double(frame.DeviceHeight) / mm_y;
  // The tests are written negated so that NaN widths or heights also return kEmpty.
  if (!(fw > 0) || !(fh > 0)) return TMetafilePlayResult::kEmpty;
  const double sx = rect.Width() / fw, sy = rect.Height() / fh;
  // The playback transform maps reference-device pixels so that the frame's top-left lands on
  // rect's top-left, scaled by sx and sy.
  dc.SetPlayback(Affine{sx, 0, 0, sy, rect.Left - fl * sx, rect.Top - ft * sy}, {px_mm_x, px_mm_y});

  StickyReader in(bytes);
  in.Seek(frame.RecordsOffset);
  // Each record costs 1 unit before it plays, plus any bitmap charges. Once WithinBounds fails,
  // the loop ends with kOverBudget, even if records remain.
  while (dc.WithinBounds()) {
    if (in.Remaining() < 8) return TMetafilePlayResult::kComplete;  // no end record: what is there was played
    const size_t start = in.Position();
    const uint32_t type = in.U32LE();
    const uint32_t size = in.U32LE();
    if (type == kEof) return TMetafilePlayResult::kComplete;
    // Checking size < 8 first keeps size - 8 from wrapping. For example, a size of 20 leaves 12
    // bytes of fields, which must be present.
    if (size < 8 || size % 4 != 0 || size - 8 > in.Remaining()) return TMetafilePlayResult::kCorrupt;
    StickyReader fields = in.Sub(size - 8);
    dc.Charge(1);
    // The player gets the full record, starting at its type field, for resolving bitmap offsets;
    // the fields reader starts after the 8-byte header.
    EmfPlayer player(dc, bytes.subspan(start, size));
    player.Play(type, fields);
  }
  return TMetafilePlayResult::kOverBudget;
}

}  // namespace snaphook::gdi
