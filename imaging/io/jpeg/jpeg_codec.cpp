#include "imaging/io/jpeg/jpeg_codec.h"

#include <cstring>
#include <memory>

#include "imaging/io/jpeg/jpegfilt.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "platform/toolkit/exceptions.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

namespace {

constexpr uint8_t kApp1 = 225;   // Exif
constexpr uint8_t kApp13 = 237;  // Photoshop resources holding IPTC
constexpr char kExifSignature[] = "Exif";  // followed by two zero bytes
constexpr int kExifPrefixBytes = 6;

bool StartsWithExif(const uint8_t* data, int32_t length) {
  return length >= kExifPrefixBytes && std::memcmp(data, kExifSignature, sizeof kExifSignature) == 0;
}

void ReadJpeg(TIOCodecReadCall& call) {
  ReadJpegStream(call.Stream, call.Bitmap, *call.Params, call.ParamsOnly, call.Progress, call.MaxPixels);
}

void WriteJpeg(TIOCodecWriteCall& call) { WriteJpegStream(call.Stream, call.Bitmap, *call.Params, call.Progress); }

int32_t FindExifMarker(const TIEMarkerList& markers) {
  for (int32_t i = 0; i < markers.Count(); ++i)
    if (markers.MarkerType(i) == kApp1 && StartsWithExif(markers.MarkerData(i), markers.MarkerLength(i))) return i;
  return -1;
}

// The Exif block is a TIFF file: its first directory describes the picture,
// its second holds the thumbnail. Without a TIFF reader it stays undecoded.
void DecodeExif(TIOCodecHost& host, const TIEMarkerList& markers, int32_t exif) {
  const TIOCodecReader tiff_reader = host.HostReader(ioftTIFF);
  if (!tiff_reader) return;
  TIOParamsVals& params = host.HostParams();
  toolkit::TMemoryStream block;
  block.WriteBuffer(markers.MarkerData(exif) + kExifPrefixBytes, markers.MarkerLength(exif) - kExifPrefixBytes);
  if (!params.ExifThumbnail) params.ExifThumbnail = std::make_unique<TIEBitmap>();
  auto exif_params = std::make_unique<TIOParamsVals>(host.HostParamsOwner());
  TIOParamsVals* exif_params_ptr = exif_params.get();
  bool local_abort = false;
  TIOProgressContext progress;
  progress.AbortFlag = &local_abort;
  TIEMask* no_mask = nullptr;
  const auto read_directory = [&](bool params_only) {
    block.SetPosition(0);
    local_abort = false;
    TIOCodecReadCall call(block, *params.ExifThumbnail, exif_params_ptr, params_only, progress, no_mask, true);
    call.DataLength = block.Size();
    try {
      tiff_reader(call);
    } catch (...) {
      local_abort = true;
    }
  };
  read_directory(true);
  // A block whose first directory did not decode says nothing: the fields
  // stay as they were and the JFIF resolution stands.
  if (local_abort || exif_params->TiffPageCount < 1) {
    params.ExifThumbnail->FreeImage();
    delete no_mask;
    return;
  }
  static_cast<TIOExifParams&>(params) = static_cast<const TIOExifParams&>(*exif_params);
  params.ExifHasData = true;
  params.ExifImageDescription = exif_params->TiffImageDescription;
  exif_params->TiffPageIndex = 1;
  read_directory(false);
  if (local_abort) params.ExifThumbnail->FreeImage();
  delete no_mask;

  // A JFIF density of 1 x 1 only states the aspect ratio; only a stated
  // Exif resolution replaces it.
  if (params.DpiX == 1 && params.DpiY == 1 && params.ExifXResolution > 0 && params.ExifYResolution > 0) {
    const double factor = params.ExifResolutionUnit == 3 ? 2.54 : 1.0;
    params.DpiX = static_cast<int32_t>(params.ExifXResolution * factor);
    params.DpiY = static_cast<int32_t>(params.ExifYResolution * factor);
  }
}

void AfterJpegLoad(TIOCodecHost& host) {
  TIOParamsVals& params = host.HostParams();
  TIEMarkerList& markers = params.JpegMarkers;
  const int32_t iptc = markers.IndexOfType(kApp13);
  if (iptc >= 0) params.IptcInfo.LoadFromBuffer(markers.MarkerData(iptc), static_cast<size_t>(markers.MarkerLength(iptc)));
  const int32_t exif = FindExifMarker(markers);
  if (exif >= 0) DecodeExif(host, markers, exif);
}

// Stores changed IPTC data in the APP13 marker the writer re-emits. Data
// that does not fit one marker stops the save: nothing is written.
bool BeforeJpegSave(TIOCodecHost& host) {
  TIOParamsVals& params = host.HostParams();
  if (!params.IptcInfo.Modified()) return true;
  const std::vector<uint8_t> buffer = params.IptcInfo.SaveToBuffer();
  if (buffer.size() > static_cast<size_t>(TIEMarkerList::kMaxMarkerLength)) return false;
  const auto length = static_cast<int32_t>(buffer.size());
  TIEMarkerList& markers = params.JpegMarkers;
  const int32_t index = markers.IndexOfType(kApp13);
  if (index >= 0)
    markers.SetMarker(index, kApp13, length, buffer.data());
  else
    markers.AddMarker(kApp13, buffer.data(), length);
  return true;
}

constexpr TIOCodecDescriptor MakeJpegCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "JPEG";
  codec.Id = ioftJPEG;
  codec.Reader = ReadJpeg;
  codec.Writer = WriteJpeg;
  codec.Probe = JpegProbe;
  codec.StreamHeader = TIOStreamHeader::kOptional;
  codec.StreamTag = "JFIF";
  codec.StreamLoadSetsViewDpi = true;
  codec.AfterLoad = AfterJpegLoad;
  codec.AfterParamsRead = true;
  codec.BeforeSave = BeforeJpegSave;
  return codec;
}

}  // namespace

constinit const TIOCodecDescriptor kJpegCodec = MakeJpegCodec();

}  // namespace snaphook
