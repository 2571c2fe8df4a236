#include "imaging/io/codec_table.h"

#include <array>

#include "imaging/io/bmp/bmp_codec.h"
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

namespace snaphook {

namespace {

// The metafile formats, whose player does not exist yet: no reader, no writer.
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
