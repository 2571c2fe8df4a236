#pragma once
// TIOParamsVals: the parameter set that travels with every read and write of
// the image I/O component. Readers fill it with what they learn about a file;
// writers take their settings from it. Codecs read and write the fields
// directly, so the record stays flat: the fields of each format come from a
// small group struct below (their names carry the format's prefix), and the
// record derives from all of them. The group structs' member initialisers are
// the defaults; SetDefaults and Assign work group by group.
//
// Owned resources (colour map, marker and IPTC lists, Exif thumbnail) live in
// the record itself and are handled explicitly.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imaging/core/types.h"
#include "imaging/io/lzw/slots.h"
#include "imaging/storage/ieiptc.h"
#include "imaging/storage/iemarkers.h"
#include "platform/toolkit/component.h"
#include "platform/toolkit/string_list.h"

namespace snaphook {

class TIEBitmap;

// Days since 30 December 1899, time of day as the fraction, local time.
using TIODateTime = double;

// The current local date and time in that form.
TIODateTime NowAsIODateTime();

// ---------------------------------------------------------------------------
// Enumerations of the format groups (stored as single bytes).

enum TIOTiffCompression : uint8_t {
  itcNone = 0,
  itcCcittRle = 1,
  itcFax3OneD = 2,
  itcFax3TwoD = 3,
  itcFax4 = 4,
  itcLzw = 5,
  itcOldJpeg = 6,
  itcJpeg = 7,
  itcPackBits = 8,
  itcOther = 9,  // any other code found in a file
};

enum TIOTiffPhotometric : uint8_t {
  itpWhiteIsZero = 0,
  itpBlackIsZero = 1,
  itpRGB = 2,
  itpPalette = 3,
  itpMask = 4,
  itpSeparated = 5,
  itpYCbCr = 6,
  itpCIELab = 7,
};

enum TIOJpegColorSpace : uint8_t {
  ijcRGB = 0,
  ijcGray = 1,
  ijcYCbCr = 2,
  ijcCMYK = 3,
  ijcYCCK = 4,
};

enum TIOJpegDctMethod : uint8_t {
  ijdIntSlow = 0,
  ijdIntFast = 1,
  ijdFloat = 2,
};

enum TIOJpegScale : uint8_t {
  ijsAuto = 0,  // smallest scale that still gives at least Width x Height
  ijsFull = 1,
  ijsHalf = 2,
  ijsQuarter = 3,
  ijsEighth = 4,
};

enum TIOBmpHeaderKind : uint8_t {
  ibhOther = 0,  // a header size other than 12, 40 or 64 was read; written as 40 bytes
  ibhWin3 = 1,   // 40-byte header
  ibhOS2v1 = 2,  // 12-byte header
  ibhOS2v2 = 3,  // 64-byte header
};

inline constexpr TIEColorTriple kIOBlack{0, 0, 0};
inline constexpr TIEColorTriple kIOWhite{255, 255, 255};

// ---------------------------------------------------------------------------
// Format groups. Each member initialiser is the field's default.

struct TIOTiffParams {
  TIOTiffCompression TiffCompression = itcNone;
  int32_t TiffPageIndex = 0;  // which image (directory) to read
  TIOTiffPhotometric TiffPhotometric = itpRGB;
  int32_t TiffPlanarConfig = 1;
  int32_t TiffXPosition = 0;
  int32_t TiffYPosition = 0;
  std::string TiffDocumentName;      // tag 269
  std::string TiffImageDescription;  // tag 270
  std::string TiffPageName;          // tag 285
  int32_t TiffPageNumber = 0;        // tag 297, first value
  int32_t TiffPageTotal = 0;         // tag 297, second value
  int32_t TiffOrientation = 1;       // tag 274
  // Copies of the global slots taken at the last reset; nil falls back to the slot.
  TTiffLzwDecodeProc TiffLzwDecoder = nullptr;
  TTiffLzwEncodeProc TiffLzwEncoder = nullptr;
  bool TiffAutoOrient = true;  // turn or flip as TiffOrientation says
  int32_t TiffPageCount = 0;   // images found by the last TIFF read
};

struct TIOGifParams {
  std::string GifSignature = "GIF89a";
  int32_t GifFrameIndex = 0;  // which frame to read
  int32_t GifFrameLeft = 0;
  int32_t GifFrameTop = 0;
  int32_t GifDelay = 0;  // 1/100 s
  bool GifTransparent = false;
  TIEColorTriple GifTransparentColor = kIOBlack;
  bool GifInterlaced = false;
  int32_t GifScreenWidth = 0;
  int32_t GifScreenHeight = 0;
  TIEColorTriple GifBackgroundColor = kIOBlack;
  int32_t GifAspect = 0;  // pixel aspect ratio byte
  toolkit::TStringList GifComments;
  TGifLzwDecodeProc GifLzwDecoder = nullptr;
  TGifLzwEncodeProc GifLzwEncoder = nullptr;
  int32_t GifFrameCount = 0;  // frames counted by the last GIF read
};

// JpegMarkers and the two warning fields live in TIOParamsVals: the first is
// not copyable by value, the others survive resets and copies.
struct TIOJpegParams {
  TIOJpegColorSpace JpegColorSpace = ijcYCbCr;
  int32_t JpegQuality = 50;  // 1..100, for writing
  TIOJpegDctMethod JpegDctMethod = ijdIntSlow;
  bool JpegOptimizeCoding = false;
  int32_t JpegSmoothing = 0;  // 0..100, for writing
  bool JpegProgressive = false;
  TIOJpegScale JpegScale = ijsFull;
  int32_t JpegScaleDenom = 1;  // 1, 2, 4 or 8, used by the last read
  int32_t JpegSourceWidth = 0;   // before scaling
  int32_t JpegSourceHeight = 0;  // before scaling
};

struct TIOJ2kParams {
  uint8_t J2kColorSpace = 1;  // 0 grey, 1 or 2 RGB
  double J2kRate = 1.0;
  uint8_t J2kProgression = 0;  // 0 LRCP, 1 RLCP, others: the encoder's default
};

struct TIOPcxParams {
  int32_t PcxVersion = 5;
  bool PcxRle = true;
};

struct TIOBmpParams {
  TIOBmpHeaderKind BmpHeaderKind = ibhWin3;
  uint8_t BmpCompression = 0;  // 0 none, 1 RLE4 / RLE8
};

struct TIOIcoParams {
  int32_t IcoIndex = 0;
  TIEColorTriple IcoBackgroundColor = kIOWhite;  // given to transparent pixels
};

struct TIOCurParams {
  int32_t CurIndex = 0;
  int32_t CurHotSpotX = 0;
  int32_t CurHotSpotY = 0;
  TIEColorTriple CurBackgroundColor = kIOWhite;  // given to transparent pixels
};

struct TIOPngParams {
  bool PngInterlaced = false;
  TIEColorTriple PngBackgroundColor = kIOBlack;  // bKGD, and behind transparent pixels
  uint8_t PngFilter = 0;
  int32_t PngCompressionLevel = 5;
};

// Quality 0..100 (lossy coding only), method 0 (fastest) .. 6 (smallest).
struct TIOWebpParams {
  int32_t WebpQuality = 75;
  bool WebpLossless = false;
  int32_t WebpMethod = 4;
};

// Quality 0..100 (100: lossless), speed 0 (smallest) .. 10 (fastest), and
// the bits per sample written: 8, 10 or 12.
struct TIOAvifParams {
  int32_t AvifQuality = 60;
  int32_t AvifSpeed = 6;
  int32_t AvifDepth = 8;
};

// TgaDateTime is stamped with the current time by SetDefaults.
struct TIOTgaParams {
  int32_t TgaXOrigin = 0;
  int32_t TgaYOrigin = 0;
  bool TgaRle = true;
  std::string TgaImageId;
  std::string TgaAuthorName;
  TIODateTime TgaDateTime = 0;
  std::string TgaJobName;
  TIEColorTriple TgaKeyColor = kIOBlack;
  double TgaAspectRatio = 1.0;
  double TgaGamma = 2.2;
  bool TgaGrayscale = false;
};

struct TIOPnmParams {
  toolkit::TStringList PnmComments;  // "#" comment lines
};

// The Exif block, each field named after the tag it holds. The array tags are
// reached through indexed accessors that ignore indexes outside the array: a
// read gives 0 and a write changes nothing, so a tag with more values than
// expected cannot write past its field.
struct TIOExifParams {
  static constexpr int kWhitePointCount = 2;
  static constexpr int kPrimaryChromaticitiesCount = 6;
  static constexpr int kYCbCrCoefficientsCount = 3;
  static constexpr int kReferenceBlackWhiteCount = 6;
  static constexpr int kISOSpeedRatingsCount = 2;

  bool ExifHasData = false;
  std::string ExifImageDescription;  // 270
  std::string ExifMake;              // 271
  std::string ExifModel;             // 272
  int32_t ExifOrientation = 0;       // 274
  double ExifXResolution = 0;        // 282
  double ExifYResolution = 0;        // 283
  int32_t ExifResolutionUnit = 0;    // 296: 2 inches, 3 centimetres
  std::string ExifSoftware;          // 305
  std::string ExifDateTime;          // 306
  int32_t ExifYCbCrPositioning = 0;  // 531
  std::string ExifCopyright;         // 33432
  double ExifExposureTime = 0;       // 33434
  double ExifFNumber = 0;            // 33437
  int32_t ExifExposureProgram = 0;   // 34850
  std::string ExifVersion;           // 36864
  std::string ExifDateTimeOriginal;  // 36867
  std::string ExifDateTimeDigitized;  // 36868
  double ExifCompressedBitsPerPixel = 0;  // 37122
  double ExifShutterSpeedValue = 0;       // 37377
  double ExifApertureValue = 0;           // 37378
  double ExifBrightnessValue = 0;         // 37379
  double ExifExposureBiasValue = 0;       // 37380
  double ExifMaxApertureValue = 0;        // 37381
  double ExifSubjectDistance = 0;         // 37382
  int32_t ExifMeteringMode = 0;           // 37383
  int32_t ExifLightSource = 0;            // 37384
  int32_t ExifFlash = 0;                  // 37385
  double ExifFocalLength = 0;             // 37386
  std::string ExifSubsecTime;             // 37520
  std::string ExifSubsecTimeOriginal;     // 37521
  std::string ExifSubsecTimeDigitized;    // 37522
  std::string ExifFlashPixVersion;        // 40960
  int32_t ExifColorSpace = 0;             // 40961
  int32_t ExifPixelXDimension = 0;        // 40962
  int32_t ExifPixelYDimension = 0;        // 40963
  std::string ExifRelatedSoundFile;       // 40964
  double ExifFocalPlaneXResolution = 0;   // 41486
  double ExifFocalPlaneYResolution = 0;   // 41487
  int32_t ExifFocalPlaneResolutionUnit = 0;  // 41488
  double ExifExposureIndex = 0;              // 41493
  int32_t ExifSensingMethod = 0;             // 41495
  int32_t ExifFileSource = 0;                // 41728
  int32_t ExifSceneType = 0;                 // 41729
  std::string ExifUserComment;      // 37510, text after the first 8 bytes
  std::string ExifUserCommentCode;  // 37510, its first 8 bytes (the character code)

  double ExifWhitePoint(int index) const;  // 318
  void SetExifWhitePoint(int index, double value);
  double ExifPrimaryChromaticities(int index) const;  // 319
  void SetExifPrimaryChromaticities(int index, double value);
  double ExifYCbCrCoefficients(int index) const;  // 529
  void SetExifYCbCrCoefficients(int index, double value);
  double ExifReferenceBlackWhite(int index) const;  // 532
  void SetExifReferenceBlackWhite(int index, double value);
  int32_t ExifISOSpeedRatings(int index) const;  // 34855, first two values
  void SetExifISOSpeedRatings(int index, int32_t value);

private:
  std::array<double, kWhitePointCount> white_point_{};
  std::array<double, kPrimaryChromaticitiesCount> primary_chromaticities_{};
  std::array<double, kYCbCrCoefficientsCount> ycbcr_coefficients_{};
  std::array<double, kReferenceBlackWhiteCount> reference_black_white_{};
  std::array<int32_t, kISOSpeedRatingsCount> iso_speed_ratings_{};
};

// ---------------------------------------------------------------------------

// What a parameter set asks of the I/O component that owns it when it sets its
// defaults. The component implements it; the record only sees this much, so it
// can sit below the component.
class TIOParamsOwner {
public:
  struct Extent {
    int32_t x = 0;
    int32_t y = 0;
  };
  // Size of the attached toolkit bitmap, if one is attached.
  virtual std::optional<Extent> AttachedBitmapSize() const = 0;
  // Horizontal and vertical resolution of the attached view, if one is attached.
  virtual std::optional<Extent> AttachedViewDpi() const = 0;

protected:
  ~TIOParamsOwner() = default;
};

class TIOParamsVals : public toolkit::TObject,
                      public TIOTiffParams,
                      public TIOGifParams,
                      public TIOJpegParams,
                      public TIOJ2kParams,
                      public TIOPcxParams,
                      public TIOBmpParams,
                      public TIOIcoParams,
                      public TIOCurParams,
                      public TIOPngParams,
                      public TIOTgaParams,
                      public TIOPnmParams,
                      public TIOWebpParams,
                      public TIOAvifParams,
                      public TIOExifParams {
public:
  // Stores the owner (not owned, may be null) and sets the defaults.
  explicit TIOParamsVals(TIOParamsOwner* owner = nullptr);
  ~TIOParamsVals() override;
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  TIOParamsOwner* OwnerIO() const { return owner_; }

  // Every field to its default; the LZW fields take the current global slots.
  // Width, Height, DpiX and DpiY come from the owner's attachments and keep
  // their values when there are none. The JPEG warning fields stay.
  void SetDefaults();
  // Clears what the last read described (metadata, comments, TIFF and Targa
  // texts); settings and all other results stay.
  void ResetInfo();
  // Clears the Exif block and frees the thumbnail.
  void ResetExif();
  // Copies every field of `source` except the owner and the JPEG warning
  // fields. Its thumbnail is copied only when it has one. Null does nothing.
  void Assign(const TIOParamsVals* source);

  // The palette found in the file; ColorMap and ColorMapCount change together.
  TIEColorTriple* ColorMap() { return color_map_.get(); }
  const TIEColorTriple* ColorMap() const { return color_map_.get(); }
  int32_t ColorMapCount() const { return color_map_count_; }
  // Replaces the palette by `count` black entries and returns them for filling
  // (null when count is 0 or less).
  TIEColorTriple* AllocateColorMap(int32_t count);
  // Replaces the palette by a copy of `count` entries.
  void SetColorMap(const TIEColorTriple* entries, int32_t count);
  void FreeColorMap();

  // The routine a codec should call: this set's copy, else the global slot.
  TGifLzwDecodeProc ActiveGifLzwDecoder() const;
  TGifLzwEncodeProc ActiveGifLzwEncoder() const;
  TTiffLzwDecodeProc ActiveTiffLzwDecoder() const;
  TTiffLzwEncodeProc ActiveTiffLzwEncoder() const;

  // Common fields.
  int32_t BitsPerSample = 8;
  int32_t SamplesPerPixel = 3;
  int32_t Width = 0;   // also the wanted minimum width for JpegScale = ijsAuto
  int32_t Height = 0;  // also the wanted minimum height for JpegScale = ijsAuto
  int32_t DpiX = 0;
  int32_t DpiY = 0;
  TIOFileTypeId FileType = ioftUnknown;
  std::string FileName;  // empty after stream loads

  // JPEG fields that the group struct cannot hold.
  TIEMarkerList JpegMarkers;  // APP0..APP15 and COM markers read or to be written
  int32_t JpegWarningCount = 0;  // set by every JPEG read; kept by resets and copies
  int32_t JpegWarningCode = 0;

  // Metadata.
  TIEIPTCInfoList IptcInfo;
  std::unique_ptr<TIEBitmap> ExifThumbnail;  // created by the JPEG follow-up

private:
  void TakeOwnerDefaults();
  void CopyLzwSlots();

  TIOParamsOwner* owner_;
  std::unique_ptr<TIEColorTriple[]> color_map_;
  int32_t color_map_count_ = 0;
};

}  // namespace snaphook
