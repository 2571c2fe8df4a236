#include "imaging/io/codec_table.h"

#include <array>
#include <vector>

#include "imaging/io/avif/avif_codec.h"
#include "imaging/io/bmp/bmp_codec.h"
#include "imaging/io/codec_support.h"
#include "imaging/io/format_registry.h"
#include "imaging/io/gif/gif_codec.h"
#include "imaging/io/ico/ico_codec.h"
#include "imaging/io/jpeg/jpeg_codec.h"
#include "imaging/io/jpeg2000/j2k_codec.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/pcx/pcx_codec.h"
#include "imaging/io/png/png_codec.h"
#include "imaging/io/pnm/pnm_codec.h"
#include "imaging/io/tga/tga_codec.h"
#include "imaging/io/tiff/tiff_codec.h"
#include "imaging/io/webp/webp_codec.h"

namespace snaphook {

namespace {

// The metafile formats, which ImportMetafile renders: no reader, no writer.
TIOCodecDescriptor Unbuilt(const char* name, TIOFileTypeId id) {
  TIOCodecDescriptor codec;
  codec.Name = name;
  codec.Id = id;
  return codec;
}

using CodecTable = std::array<TIOCodecDescriptor, ioftJ2K + 1>;

// One line per built-in file type id, in id order.
CodecTable MakeTable() {
  return {
      Unbuilt("", ioftUnknown),
      kTiffCodec,
      kGifCodec,
      kJpegCodec,
      kPcxCodec,
      kBmpCodec,
      kIcoCodec,
      kCurCodec,
      kPngCodec,
      Unbuilt("WMF", ioftWMF),
      Unbuilt("EMF", ioftEMF),
      kTgaCodec,
      kPnmCodec,
      kJp2Codec,
      kJ2kCodec,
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
