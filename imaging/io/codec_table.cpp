#include "imaging/io/codec_table.h"

#include <array>

#include "imaging/io/bmp/bmp_codec.h"
#include "imaging/io/format_registry.h"
#include "imaging/io/gif/gif_codec.h"
#include "imaging/io/jpeg/jpeg_codec.h"
#include "imaging/io/jpeg2000/j2k_codec.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/png/png_codec.h"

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
      kJp2Codec,
      kJ2kCodec,
  };
}

CodecTable& Table() {
  static CodecTable table = MakeTable();
  return table;
}

bool IsBuiltin(TIOFileTypeId id) { return id >= ioftTIFF && id <= ioftJ2K; }

}  // namespace

const TIOCodecDescriptor& CodecFor(TIOFileTypeId id) {
  static const TIOCodecDescriptor kNone{};
  return IsBuiltin(id) ? Table()[static_cast<size_t>(id)] : kNone;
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
