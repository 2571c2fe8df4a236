#pragma once
// TMetafile: a Windows metafile (WMF, placeable or plain) or enhanced
// metafile (EMF) held as its bytes, with its size and a record player that
// draws it into a rectangle of a TCanvas, as the platform's metafile
// playback does. Linux has no such playback, so this is our own.
//
// Size: a placeable WMF is its bounding box at its units per inch, a plain
// WMF its first SETWINDOWEXT in logical units taken as pixels (none: not
// loaded), an EMF its frame (0.01 mm), or its bounds when the frame is
// empty; pixels at PixelsPerInch (96 unless set). Sizes are 64-bit and may
// be 0 or negative for a bogus header: callers check before dividing.
//
// Playback supports the records real files use: mapping modes, window,
// viewport and world transforms, the object table, SaveDC/RestoreDC, pens
// and brushes (solid, null, hatched, DIB pattern), the shape records,
// paths, both polygon fill modes, DIB records with the ternary raster
// operations, clip rectangles and regions. Text records draw only their
// opaque background rectangle; embedded metafiles are never played.
//
// Failure model: LoadFromFile raises toolkit's "Cannot open file" error when
// the file cannot be opened; bytes that are not a metafile leave the object
// Empty. Draw never raises for bad data: it plays what it can and says why
// it stopped. The player keeps no global state: metafiles may be played on
// several threads at once.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/canvas.h"
#include "platform/toolkit/component.h"

namespace snaphook::gdi {

enum class TMetafilePlayResult : uint8_t {
  kComplete,    // every record up to the end record was played
  kEmpty,       // nothing is loaded, or the rectangle is empty
  kCorrupt,     // a record's size ran past the data: playback stopped there
  kOverBudget,  // the pixel work, path size or SaveDC depth hit its bound
};

class TMetafile : public toolkit::TObject {
public:
  TMetafile() = default;

  void LoadFromFile(const std::string& file_name);
  // False (and Empty) when the bytes are not a metafile this player reads.
  bool LoadFromBytes(std::vector<uint8_t> bytes);
  void Clear();

  bool Empty() const { return bytes_.empty(); }
  bool Enhanced() const { return enhanced_; }
  void SetPixelsPerInch(int x, int y);

  // Native size in screen pixels.
  int64_t Width() const;
  int64_t Height() const;

  // Plays the records so that the picture fills `rect` (right and bottom
  // exclusive) of the canvas; the canvas's pen, brush, clip and modes are
  // restored afterwards.
  TMetafilePlayResult Draw(TCanvas& canvas, const TRect& rect) const;

  // The header's picture frame, for the record players.
  struct Frame {
    // WMF: the placeable bounding box (or 0, 0 and the window extent) in
    // logical units, `Inch` logical units per inch (0 for plain files).
    // EMF: the frame in 0.01 mm, and the reference device in pixels and
    // millimetres.
    int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Inch = 0;
    int64_t DeviceWidth = 0, DeviceHeight = 0, DeviceMmWidth = 0, DeviceMmHeight = 0;
    size_t RecordsOffset = 0;  // first record after the headers
    uint32_t Handles = 0;      // object table entries
  };

private:
  std::vector<uint8_t> bytes_;
  bool enhanced_ = false;
  Frame frame_;
  int dpi_x_ = 96;
  int dpi_y_ = 96;
};

}  // namespace snaphook::gdi
