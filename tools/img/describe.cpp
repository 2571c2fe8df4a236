/*
 * Prints the parameters of a loaded picture to a given stream as indented, aligned "name value"
 * lines. PrintParams writes the fields every format has, then the fields of one format picked from
 * kGroups by file type, then the JPEG markers, the IPTC record count and an Exif summary. All
 * output goes through Field, which pads each name to 22 columns so lines align whatever the
 * value's type.
 */
#include "describe.h"

#include <string>
#include <utility>

#include "imaging/storage/iebitmap.h"

#include "imaging/io/format_registry.h"

namespace snaphook::imgtool {

namespace {

// Uppercase hex, so r 255, g 0, b 128 gives "#FF0080".
std::string Colour(const TIEColorTriple& c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

void Field(std::FILE* out, const char* name, const std::string& value) {
  std::fprintf(out, "  %-22s %s\n", name, value.c_str());
}
// A number becomes decimal text and is printed like any other value.
void Field(std::FILE* out, const char* name, long long value) { Field(out, name, std::to_string(value)); }

void PrintTiff(std::FILE* out, const TIOParamsVals& p) {
  Field(out, "TiffCompression", p.TiffCompression);
  Field(out, "TiffPhotometric", p.TiffPhotometric);
  Field(out, "TiffPageCount", p.TiffPageCount);
  Field(out, "TiffOrientation", p.TiffOrientation);
  Field(out, "TiffDocumentName", p.TiffDocumentName);
  Field(out, "TiffImageDescription", p.TiffImageDescription);
}

void PrintGif(std::FILE* out, const TIOParamsVals& p) {
  Field(out, "GifSignature", p.GifSignature);
  Field(out, "GifFrameCount", p.GifFrameCount);
  Field(out, "GifScreen", std::to_string(p.GifScreenWidth) + " x " + std::to_string(p.GifScreenHeight));
  Field(out, "GifInterlaced", YesNo(p.GifInterlaced));
  Field(out, "GifTransparent", YesNo(p.GifTransparent));
  Field(out, "GifBackgroundColor", Colour(p.GifBackgroundColor));
  // Only the number of comments is printed, not their text.
  Field(out, "GifComments", p.GifComments.Count());
}

void PrintJpeg(std::FILE* out, const TIOParamsVals& p) {
  Field(out, "JpegColorSpace", p.JpegColorSpace);
  Field(out, "JpegProgressive", YesNo(p.JpegProgressive));
  Field(out, "JpegSource", std::to_string(p.JpegSourceWidth) + " x " + std::to_string(p.JpegSourceHeight));
  Field(out, "JpegScaleDenom", p.JpegScaleDenom);
  Field(out, "JpegWarningCount", p.JpegWarningCount);
}

void PrintPng(std::FILE* out, const TIOParamsVals& p) {
  Field(out, "PngInterlaced", YesNo(p.PngInterlaced));
  Field(out, "PngBackgroundColor", Colour(p.PngBackgroundColor));
}

void PrintPcx(std::FILE* out, const TIOParamsVals& p) {
  Field(out, "PcxVersion", p.PcxVersion);
  Field(out, "PcxRle", YesNo(p.PcxRle));
}

void PrintBmp(std::FILE* out, const TIOParamsVals& p) {
  Field(out, "BmpHeaderKind", p.BmpHeaderKind);
  Field(out, "BmpCompression", p.BmpCompression);
}

void PrintIco(std::FILE* out, const TIOParamsVals& p) { Field(out, "IcoIndex", p.IcoIndex); }

void PrintCur(std::FILE* out, const TIOParamsVals& p) {
  Field(out, "CurIndex", p.CurIndex);
  Field(out, "CurHotSpot", std::to_string(p.CurHotSpotX) + ", " + std::to_string(p.CurHotSpotY));
}

void PrintTga(std::FILE* out, const TIOParamsVals& p) {
  Field(out, "TgaRle", YesNo(p.TgaRle));
  Field(out, "TgaImageId", p.TgaImageId);
  Field(out, "TgaAuthorName", p.TgaAuthorName);
  Field(out, "TgaJobName", p.TgaJobName);
  Field(out, "TgaGrayscale", YesNo(p.TgaGrayscale));
}

// As with GIF, only the comment count is shown.
void PrintPnm(std::FILE* out, const TIOParamsVals& p) { Field(out, "PnmComments", p.PnmComments.Count()); }

void PrintJ2k(std::FILE* out, const TIOParamsVals& p) {
  Field(out, "J2kColorSpace", p.J2kColorSpace);
  Field(out, "J2kProgression", p.J2kProgression);
}

// Links a file type to the function that prints that format's own fields.
struct GroupPrinter {
  TIOFileTypeId id;
  void (*print)(std::FILE*, const TIOParamsVals&);
};

// JP2 and J2K share one printer. PrintParams checks every row without stopping, so a type listed
// twice would print twice, and a type not listed prints no format group at all.
constexpr GroupPrinter kGroups[] = {
    {ioftTIFF, PrintTiff}, {ioftGIF, PrintGif}, {ioftJPEG, PrintJpeg}, {ioftPCX, PrintPcx},
    {ioftBMP, PrintBmp},   {ioftICO, PrintIco}, {ioftCUR, PrintCur},   {ioftPNG, PrintPng},
    {ioftTGA, PrintTga},   {ioftPNM, PrintPnm}, {ioftJP2, PrintJ2k},   {ioftJ2K, PrintJ2k},
};

// Up to ten significant digits with no trailing zeros: 1/60 prints as 0.01666666667 and 72 as 72.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The Exif fields that hold something, and the thumbnail's size.
void PrintExif(std::FILE* out, const TIOParamsVals& p) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"ExifImageDescription", &p.ExifImageDescription}, {"ExifMake", &p.ExifMake},
      {"ExifModel", &p.ExifModel}, {"ExifSoftware", &p.ExifSoftware}, {"ExifDateTime", &p.ExifDateTime},
      {"ExifCopyright", &p.ExifCopyright}, {"ExifVersion", &p.ExifVersion},
      {"ExifDateTimeOriginal", &p.ExifDateTimeOriginal}, {"ExifDateTimeDigitized", &p.ExifDateTimeDigitized},
      {"ExifSubsecTime", &p.ExifSubsecTime}, {"ExifSubsecTimeOriginal", &p.ExifSubsecTimeOriginal},
      {"ExifSubsecTimeDigitized", &p.ExifSubsecTimeDigitized}, {"ExifFlashPixVersion", &p.ExifFlashPixVersion},
      {"ExifRelatedSoundFile", &p.ExifRelatedSoundFile}, {"ExifUserCommentCode", &p.ExifUserCommentCode},
      {"ExifUserComment", &p.ExifUserComment},
  };
  // Text fields that are empty or hold only NUL bytes are skipped; passing c_str() also cuts the
  // printed text at its first NUL.
  for (const auto& [name, text] : texts)
    if (!text->empty() && text->find_first_not_of('\0') != std::string::npos) Field(out, name, text->c_str());
  // Only the first ISO speed value is shown.
  const std::pair<const char*, double> numbers[] = {
      {"ExifOrientation", p.ExifOrientation}, {"ExifXResolution", p.ExifXResolution},
      {"ExifYResolution", p.ExifYResolution}, {"ExifResolutionUnit", p.ExifResolutionUnit},
      {"ExifYCbCrPositioning", p.ExifYCbCrPositioning}, {"ExifExposureTime", p.ExifExposureTime},
      {"ExifFNumber", p.ExifFNumber}, {"ExifExposureProgram", p.ExifExposureProgram},
      {"ExifISOSpeedRatings", p.ExifISOSpeedRatings(0)}, {"ExifCompressedBitsPerPixel", p.ExifCompressedBitsPerPixel},
      {"ExifShutterSpeedValue", p.ExifShutterSpeedValue}, {"ExifApertureValue", p.ExifApertureValue},
      {"ExifBrightnessValue", p.ExifBrightnessValue}, {"ExifExposureBiasValue", p.ExifExposureBiasValue},
      {"ExifMaxApertureValue", p.ExifMaxApertureValue}, {"ExifSubjectDistance", p.ExifSubjectDistance},
      {"ExifMeteringMode", p.ExifMeteringMode}, {"ExifLightSource", p.ExifLightSource},
      {"ExifFlash", p.ExifFlash}, {"ExifFocalLength", p.ExifFocalLength}, {"ExifColorSpace", p.ExifColorSpace},
      {"ExifPixelXDimension", p.ExifPixelXDimension}, {"ExifPixelYDimension", p.ExifPixelYDimension},
      {"ExifFocalPlaneXResolution", p.ExifFocalPlaneXResolution},
      {"ExifFocalPlaneYResolution", p.ExifFocalPlaneYResolution},
      {"ExifFocalPlaneResolutionUnit", p.ExifFocalPlaneResolutionUnit},
      {"ExifExposureIndex", p.ExifExposureIndex}, {"ExifSensingMethod", p.ExifSensingMethod},
      {"ExifFileSource", p.ExifFileSource}, {"ExifSceneType", p.ExifSceneType},
  };
  // Zero counts as absent, so a field that really holds 0 is not printed.
  for (const auto& [name, value] : numbers)
    if (value != 0) Field(out, name, Number(value));
  const TIEBitmap* thumbnail = p.ExifThumbnail.get();
  // A missing thumbnail and one of zero width both print "none".
  Field(out, "ExifThumbnail",
        thumbnail && thumbnail->Width() > 0
            ? std::to_string(thumbnail->Width()) + " x " + std::to_string(thumbnail->Height())
            : std::string("none"));
}

void PrintMetadata(std::FILE* out, const TIOParamsVals& p) {
  std::string markers;
  for (int32_t i = 0; i < p.JpegMarkers.Count(); ++i) {
    // Type 254 is named COM and any other type APPn with n = type - 224, so 225 prints as "APP1";
    // the list reads like "APP1 (1024 bytes), COM (12 bytes)".
    const int type = p.JpegMarkers.MarkerType(i);
    markers += (markers.empty() ? "" : ", ") +
               (type == 254 ? std::string("COM") : "APP" + std::to_string(type - 224)) + " (" +
               std::to_string(p.JpegMarkers.MarkerLength(i)) + " bytes)";
  }
  Field(out, "markers", markers.empty() ? "none" : markers);
  Field(out, "IPTC records", p.IptcInfo.Count());
  // The Exif fields follow only when the picture carries Exif data.
  Field(out, "Exif", YesNo(p.ExifHasData));
  if (p.ExifHasData) PrintExif(out, p);
}

}  // namespace

void PrintParams(std::FILE* out, const TIOParamsVals& p) {
  // A file type with no registry entry is still printed, with "unknown" after its number.
  const TIOFormatEntry* format = FindFormatByType(p.FileType);
  Field(out, "type", std::to_string(p.FileType) + " " + (format ? format->Description : "unknown"));
  Field(out, "size", std::to_string(p.Width) + " x " + std::to_string(p.Height));
  Field(out, "BitsPerSample", p.BitsPerSample);
  Field(out, "SamplesPerPixel", p.SamplesPerPixel);
  Field(out, "resolution", std::to_string(p.DpiX) + " x " + std::to_string(p.DpiY) + " dpi");
  Field(out, "ColorMapCount", p.ColorMapCount());
  // Format fields come after the common ones and before the metadata.
  for (const GroupPrinter& group : kGroups)
    if (group.id == p.FileType) group.print(out, p);
  PrintMetadata(out, p);
}

}  // namespace snaphook::imgtool
