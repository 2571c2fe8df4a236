#include "imaging/io/codec_table.h"

#include <array>
#include <vector>

#include "imaging/io/avif/avif_codec.h"
#include "imaging/io/bmp/bmp_codec.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/format_registry.h"
#include "imaging/io/gif/gif_codec.h"
#include "imaging/io/jpeg/jpeg_codec.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/png/png_codec.h"
#include "imaging/io/webp/webp_codec.h"

namespace snaphook {

namespace {

// The traits of formats whose codec folder does not exist yet: what the load
// and save sequences must do around them (stream headers, transparency, view
// resolution) is fixed by the format, so it holds before its codec is built.
// Each codec folder takes its line over with a descriptor of its own.
TIOCodecDescriptor Unbuilt(const char* name, TIOFileTypeId id) {
  TIOCodecDescriptor codec;
  codec.Name = name;
  codec.Id = id;
  return codec;
}

TIOCodecDescriptor UnbuiltTiff() {
  TIOCodecDescriptor codec = Unbuilt("TIFF", ioftTIFF);
  codec.StreamHeader = TIOStreamHeader::kRequired;
  codec.StreamTag = "TIFF";
  codec.DataLength = TIODataLength::kHeaderOrNone;
  codec.CarriesTransparency = true;
  codec.OffsetsFromStreamStart = true;
  codec.StreamLoadSetsViewDpi = true;
  return codec;
}

TIOCodecDescriptor UnbuiltPcx() {
  TIOCodecDescriptor codec = Unbuilt("PCX", ioftPCX);
  codec.StreamHeader = TIOStreamHeader::kRequiredOrLegacy;
  codec.StreamTag = "PCX2";
  codec.DataLength = TIODataLength::kRemainingOrHeader;
  codec.WantsFileName = true;
  codec.NoStreamHeaderAfterFailedSave = true;
  codec.StreamLoadSetsViewDpi = true;
  return codec;
}

TIOCodecDescriptor WithTransparency(TIOCodecDescriptor codec, bool writer_takes_mask) {
  codec.CarriesTransparency = true;
  codec.WriterTakesMask = writer_takes_mask;
  return codec;
}

TIOCodecDescriptor UnbuiltPnm() {
  TIOCodecDescriptor codec = Unbuilt("PNM", ioftPNM);
  codec.FileLoadSetsViewDpi = false;
  return codec;
}

TIOCodecDescriptor UnbuiltJpeg2000(const char* name, TIOFileTypeId id) {
  TIOCodecDescriptor codec = Unbuilt(name, id);
  codec.StreamLoadSetsViewDpi = true;
  codec.ParamsReadThrough = ioftJP2;
  return codec;
}

using CodecTable = std::array<TIOCodecDescriptor, ioftJ2K + 1>;

// One line per built-in file type id, in id order.
CodecTable MakeTable() {
  return {
      Unbuilt("", ioftUnknown),
      UnbuiltTiff(),
      kGifCodec,
      kJpegCodec,
      UnbuiltPcx(),
      kBmpCodec,
      WithTransparency(Unbuilt("ICO", ioftICO), false),
      WithTransparency(Unbuilt("CUR", ioftCUR), false),
      kPngCodec,
      Unbuilt("WMF", ioftWMF),
      Unbuilt("EMF", ioftEMF),
      WithTransparency(Unbuilt("TGA", ioftTGA), true),
      UnbuiltPnm(),
      UnbuiltJpeg2000("JP2", ioftJP2),
      UnbuiltJpeg2000("J2K", ioftJ2K),
  };
}

CodecTable& Table() {
  static CodecTable table = MakeTable();
  return table;
}

bool IsBuiltin(TIOFileTypeId id) { return id >= ioftTIFF && id <= ioftJ2K; }

// Formats beyond the built-in ids that the library registers itself at
// start-up (LibraryFormatEntries below), each with its descriptor.
const TIOCodecDescriptor* const kLibraryCodecs[] = {
    &kWebpCodec,
    &kAvifCodec,
};

// The registry's procedures for a descriptor, for callers that use the
// registry's records directly: they have no mask to offer, so a reader
// leaves transparency out. The codecs describe into and take their settings
// from a parameter set, so a call without one fails.
template <const TIOCodecDescriptor& Codec>
void ReadThroughCodec(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals*& params, bool params_only,
                      TIOProgressContext& progress) {
  if (params == nullptr) return TIOCodecAbort(progress).Set();
  TIEMask* mask = nullptr;
  TIOCodecReadCall call(stream, bitmap, params, params_only, progress, mask, true);
  Codec.Reader(call);
}

template <const TIOCodecDescriptor& Codec>
void WriteThroughCodec(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals*& params,
                       TIOProgressContext& progress) {
  if (params == nullptr) return TIOCodecAbort(progress).Set();
  TIOCodecWriteCall call{stream, bitmap, params, progress, nullptr};
  Codec.Writer(call);
}

template <const TIOCodecDescriptor& Codec>
TIOFormatEntry EntryFor(const char* description, const char* extensions) {
  return {Codec.Id, description, extensions, ReadThroughCodec<Codec>, WriteThroughCodec<Codec>, Codec.Probe};
}

}  // namespace

const TIOCodecDescriptor& CodecFor(TIOFileTypeId id) {
  static const TIOCodecDescriptor kNone{};
  if (IsBuiltin(id)) return Table()[static_cast<size_t>(id)];
  for (const TIOCodecDescriptor* codec : kLibraryCodecs)
    if (codec->Id == id) return *codec;
  return kNone;
}

bool HasCodec(TIOFileTypeId id) { return IsBuiltin(id) || CodecFor(id).Id == id; }

std::vector<TIOFormatEntry> LibraryFormatEntries() {
  return {
      EntryFor<kWebpCodec>("WebP Image", "WEBP"),
      EntryFor<kAvifCodec>("AV1 Image File Format", "AVIF"),
  };
}

bool CanRead(TIOFileTypeId id) {
  if (IsBuiltin(id)) return CodecFor(id).CanRead();
  const TIOFormatEntry* entry = FindFormatByType(id);
  return entry && entry->ReadProc;
}

bool CanWrite(TIOFileTypeId id) {
  const TIOFormatEntry* entry = FindFormatByType(id);
  if (!entry || !entry->WriteProc) return false;
  return !IsBuiltin(id) || CodecFor(id).CanWrite();
}

TIOCodecDescriptor ReplaceCodec(const TIOCodecDescriptor& codec) {
  if (!IsBuiltin(codec.Id)) return {};
  TIOCodecDescriptor& entry = Table()[static_cast<size_t>(codec.Id)];
  const TIOCodecDescriptor previous = entry;
  entry = codec;
  return previous;
}

}  // namespace snaphook
