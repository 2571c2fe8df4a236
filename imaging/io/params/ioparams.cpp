/*
 * Implements the parameter record: SetDefaults and Assign rebuild it group by group, assigning a
 * fresh or the source's group struct through a base-class reference, so each format's fields take
 * one statement while the colour map, lists and thumbnail get their own steps. Also turns the
 * current local time into the day-count form and bounds-checks the Exif array accessors.
 */
#include "imaging/io/params/ioparams.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "imaging/storage/iebitmap.h"

namespace snaphook {

namespace {

// Days from 1899-12-30 to the civil date, by the usual proleptic Gregorian
// day count (days from 1970-01-01), shifted by the 25569 days between the two.
int64_t DaysSince1899(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{month},
                                       std::chrono::day{day}};
  // 1970-01-01 counts 0 days and gives 25569; 2000-01-01 counts 10957 days and gives 36526.
  return date.time_since_epoch().count() + 25569;
}

template <typename T, size_t N>
T ValueAt(const std::array<T, N>& values, int index) {
  // The sign is tested before the cast to size_t, so a negative index cannot wrap round to a large
  // value that passes the bound.
  return index >= 0 && static_cast<size_t>(index) < N ? values[index] : T{};
}

template <typename T, size_t N>
void StoreAt(std::array<T, N>& values, int index, T value) {
  if (index >= 0 && static_cast<size_t>(index) < N) values[index] = value;
}

}  // namespace

TIODateTime NowAsIODateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills this call's own struct rather than a shared static one.
  localtime_r(&now, &local);
  const int64_t days =
      DaysSince1899(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday));
  // A leap second (tm_sec 60) counts as 59, so the fraction stays below one day; 12:00:00 gives
  // 43200 / 86400 = 0.5.
  const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
  return static_cast<double>(days) + seconds / 86400.0;
}

// ---------------------------------------------------------------------------
// Exif arrays

double TIOExifParams::ExifWhitePoint(int index) const { return ValueAt(white_point_, index); }
void TIOExifParams::SetExifWhitePoint(int index, double value) {
  StoreAt(white_point_, index, value);
}
double TIOExifParams::ExifPrimaryChromaticities(int index) const {
  return ValueAt(primary_chromaticities_, index);
}
void TIOExifParams::SetExifPrimaryChromaticities(int index, double value) {
  StoreAt(primary_chromaticities_, index, value);
}
double TIOExifParams::ExifYCbCrCoefficients(int index) const {
  return ValueAt(ycbcr_coefficients_, index);
}
void TIOExifParams::SetExifYCbCrCoefficients(int index, double value) {
  StoreAt(ycbcr_coefficients_, index, value);
}
double TIOExifParams::ExifReferenceBlackWhite(int index) const {
  return ValueAt(reference_black_white_, index);
}
void TIOExifParams::SetExifReferenceBlackWhite(int index, double value) {
  StoreAt(reference_black_white_, index, value);
}
int32_t TIOExifParams::ExifISOSpeedRatings(int index) const {
  return ValueAt(iso_speed_ratings_, index);
}
void TIOExifParams::SetExifISOSpeedRatings(int index, int32_t value) {
  StoreAt(iso_speed_ratings_, index, value);
}

// ---------------------------------------------------------------------------
// TIOParamsVals

TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : owner_(owner) { SetDefaults(); }

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaults() {
  // The group assignments below do not touch the palette, so it is freed here.
  FreeColorMap();
  FileName.clear();
  FileType = ioftUnknown;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  TakeOwnerDefaults();

  // Each line assigns a value-initialised group over the matching base subobject, returning that
  // format's fields to their member initialisers; the LZW pointers become nil here.
  static_cast<TIOTiffParams&>(*this) = TIOTiffParams{};
  static_cast<TIOGifParams&>(*this) = TIOGifParams{};
  static_cast<TIOJpegParams&>(*this) = TIOJpegParams{};
  static_cast<TIOJ2kParams&>(*this) = TIOJ2kParams{};
  static_cast<TIOPcxParams&>(*this) = TIOPcxParams{};
  static_cast<TIOBmpParams&>(*this) = TIOBmpParams{};
  static_cast<TIOIcoParams&>(*this) = TIOIcoParams{};
  static_cast<TIOCurParams&>(*this) = TIOCurParams{};
  static_cast<TIOPngParams&>(*this) = TIOPngParams{};
  static_cast<TIOTgaParams&>(*this) = TIOTgaParams{};
  static_cast<TIOPnmParams&>(*this) = TIOPnmParams{};
  static_cast<TIOWebpParams&>(*this) = TIOWebpParams{};
  static_cast<TIOAvifParams&>(*this) = TIOAvifParams{};
  // Must follow the TIFF and GIF group resets, which set the four LZW fields to nil.
  CopyLzwSlots();
  // Must follow the Targa group reset, whose initialiser leaves the date at 0.
  TgaDateTime = NowAsIODateTime();

  JpegMarkers.Clear();
  IptcInfo.Clear();
  // An emptied list is not a change the user made: left marked as modified,
  // the next JPEG save would add an empty IPTC block to the file.
  IptcInfo.SetModified(false);
  ResetExif();
}

void TIOParamsVals::TakeOwnerDefaults() {
  if (owner_ == nullptr) return;
  if (const auto size = owner_->AttachedBitmapSize()) {
    Width = size->x;
    Height = size->y;
  }
  if (const auto dpi = owner_->AttachedViewDpi()) {
    DpiX = dpi->x;
    DpiY = dpi->y;
  }
}

// Takes the slots' values as they are now; a later change of a global slot reaches this copy only
// at the next SetDefaults.
void TIOParamsVals::CopyLzwSlots() {
  GifLzwDecoder = GifLzwDecodeProc;
  GifLzwEncoder = GifLzwEncodeProc;
  TiffLzwDecoder = TiffLzwDecodeProc;
  TiffLzwEncoder = TiffLzwEncodeProc;
}

void TIOParamsVals::ResetInfo() {
  IptcInfo.Clear();
  IptcInfo.SetModified(false);  // see SetDefaults
  JpegMarkers.Clear();
  ResetExif();
  GifComments.Clear();
  TiffDocumentName.clear();
  TiffImageDescription.clear();
  TiffPageName.clear();
  TgaImageId.clear();
  TgaAuthorName.clear();
  TgaJobName.clear();
  PnmComments.Clear();
}

void TIOParamsVals::ResetExif() {
  static_cast<TIOExifParams&>(*this) = TIOExifParams{};
  ExifThumbnail.reset();
}

void TIOParamsVals::Assign(const TIOParamsVals* source) {
  // Self-copy is skipped: SetColorMap frees this record's palette before copying, which would free
  // the source entries as well.
  if (source == nullptr || source == this) return;
  BitsPerSample = source->BitsPerSample;
  SamplesPerPixel = source->SamplesPerPixel;
  Width = source->Width;
  Height = source->Height;
  DpiX = source->DpiX;
  DpiY = source->DpiY;
  FileType = source->FileType;
  FileName = source->FileName;
  // A source without a palette gives count 0, so this record's palette ends empty too.
  SetColorMap(source->ColorMap(), source->ColorMapCount());

  // *source converts to each base-class reference, so each line copies just that group's fields;
  // the Exif group brings its private arrays along.
  static_cast<TIOTiffParams&>(*this) = *source;
  static_cast<TIOGifParams&>(*this) = *source;
  static_cast<TIOJpegParams&>(*this) = *source;
  static_cast<TIOJ2kParams&>(*this) = *source;
  static_cast<TIOPcxParams&>(*this) = *source;
  static_cast<TIOBmpParams&>(*this) = *source;
  static_cast<TIOIcoParams&>(*this) = *source;
  static_cast<TIOCurParams&>(*this) = *source;
  static_cast<TIOPngParams&>(*this) = *source;
  static_cast<TIOTgaParams&>(*this) = *source;
  static_cast<TIOPnmParams&>(*this) = *source;
  static_cast<TIOWebpParams&>(*this) = *source;
  static_cast<TIOAvifParams&>(*this) = *source;
  static_cast<TIOExifParams&>(*this) = *source;

  JpegMarkers.Assign(&source->JpegMarkers);
  IptcInfo.Assign(&source->IptcInfo);
  // The copy carries the source's state, not the fresh "modified" of a refill.
  IptcInfo.SetModified(source->IptcInfo.Modified());

  // Without a source thumbnail, this record's own thumbnail is left as it was.
  if (source->ExifThumbnail) {
    if (!ExifThumbnail) ExifThumbnail = std::make_unique<TIEBitmap>();
    ExifThumbnail->Assign(source->ExifThumbnail.get());
  }
}

// ---------------------------------------------------------------------------
// Colour map

TIEColorTriple* TIOParamsVals::AllocateColorMap(int32_t count) {
  FreeColorMap();
  if (count <= 0) return nullptr;
  // make_unique of an array value-initialises it, so every entry starts as 0, 0, 0.
  color_map_ = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(count));
  color_map_count_ = count;
  return color_map_.get();
}

void TIOParamsVals::SetColorMap(const TIEColorTriple* entries, int32_t count) {
  // Nil entries force count 0, so copy_n never reads through nil; SetColorMap(nullptr, 16) just
  // frees the palette.
  if (entries == nullptr) count = 0;
  TIEColorTriple* target = AllocateColorMap(count);
  if (target != nullptr) std::copy_n(entries, count, target);
}

void TIOParamsVals::FreeColorMap() {
  color_map_.reset();
  color_map_count_ = 0;
}

// ---------------------------------------------------------------------------
// LZW routines

TGifLzwDecodeProc TIOParamsVals::ActiveGifLzwDecoder() const {
  // The global slot is read at call time, so a nil copy follows the slot's current value, not the
  // one at the last reset.
  return GifLzwDecoder != nullptr ? GifLzwDecoder : GifLzwDecodeProc;
}
TGifLzwEncodeProc TIOParamsVals::ActiveGifLzwEncoder() const {
  return GifLzwEncoder != nullptr ? GifLzwEncoder : GifLzwEncodeProc;
}
TTiffLzwDecodeProc TIOParamsVals::ActiveTiffLzwDecoder() const {
  return TiffLzwDecoder != nullptr ? TiffLzwDecoder : TiffLzwDecodeProc;
}
TTiffLzwEncodeProc TIOParamsVals::ActiveTiffLzwEncoder() const {
  return TiffLzwEncoder != nullptr ? TiffLzwEncoder : TiffLzwEncodeProc;
}

}  // namespace snaphook
