#pragma once
// Types shared by the whole image library: pixel layouts, colour triples,
// file type ids and the progress/abort context every codec receives.

#include <cstdint>
#include <functional>

#include "platform/toolkit/component.h"

namespace snaphook {

enum TIEPixelLayout : uint8_t {
  ieplNone = 0,
  ieplBilevel = 1,   // 1 bit, leftmost pixel in the most significant bit, 1 = white
  ieplPalette8 = 2,  // byte = palette index
  ieplGray8 = 3,
  ieplGray16 = 4,    // little-endian word
  ieplRGB24 = 5,     // bytes blue, green, red
};

// Bits per pixel, indexed by TIEPixelLayout.
inline constexpr int kBitsPerPixel[6] = {0, 1, 8, 8, 16, 24};

constexpr int BitsPerPixelOf(TIEPixelLayout layout) {
  return layout <= ieplRGB24 ? kBitsPerPixel[layout] : 0;
}

#pragma pack(push, 1)
// Blue, green, red: the byte order of palette entries and RGB24 pixels.
struct TIEColorTriple {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  friend constexpr bool operator==(const TIEColorTriple&, const TIEColorTriple&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TIEColorTriple) == 3);

constexpr TIEColorTriple CreateRGB(uint8_t r, uint8_t g, uint8_t b) { return {b, g, r}; }

// Gray from colour, the same everywhere in the image library.
constexpr uint8_t GrayOf(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((21 * r + 71 * g + 8 * b) / 100);
}
constexpr uint8_t GrayOf(const TIEColorTriple& c) { return GrayOf(c.r, c.g, c.b); }

// File type ids; ids above 14 belong to formats registered at run time.
using TIOFileTypeId = int32_t;
inline constexpr TIOFileTypeId ioftUnknown = 0;
inline constexpr TIOFileTypeId ioftTIFF = 1;
inline constexpr TIOFileTypeId ioftGIF = 2;
inline constexpr TIOFileTypeId ioftJPEG = 3;
inline constexpr TIOFileTypeId ioftPCX = 4;
inline constexpr TIOFileTypeId ioftBMP = 5;
inline constexpr TIOFileTypeId ioftICO = 6;
inline constexpr TIOFileTypeId ioftCUR = 7;
inline constexpr TIOFileTypeId ioftPNG = 8;
inline constexpr TIOFileTypeId ioftWMF = 9;
inline constexpr TIOFileTypeId ioftEMF = 10;
inline constexpr TIOFileTypeId ioftTGA = 11;
inline constexpr TIOFileTypeId ioftPNM = 12;
inline constexpr TIOFileTypeId ioftJP2 = 13;
inline constexpr TIOFileTypeId ioftJ2K = 14;

// Progress handler: (sender, percent 0..100); called only when assigned.
using TIEProgressEvent = std::function<void(toolkit::TObject* sender, int percent)>;

// Built on the caller's stack for each operation and passed to the codec.
// A codec counts rows: it sets PercentPerUnit = 100 / rows before its loop,
// reports Trunc(DoneUnits * PercentPerUnit) after each row, stops once the
// abort flag is set, and sets the flag itself to signal failure.
struct TIOProgressContext {
  TIEProgressEvent OnProgress;
  toolkit::TObject* Sender = nullptr;
  int32_t DoneUnits = 0;
  double PercentPerUnit = 0;
  bool* AbortFlag = nullptr;

  bool Aborted() const { return AbortFlag && *AbortFlag; }
  void Abort() const {
    if (AbortFlag) *AbortFlag = true;
  }
  // Adds `units` to DoneUnits and reports the truncated percentage.
  void Advance(int32_t units = 1) {
    DoneUnits += units;
    if (OnProgress) OnProgress(Sender, static_cast<int>(DoneUnits * PercentPerUnit));
  }
};

}  // namespace snaphook
