// The common load sequence of every per-format loader, and the
// parameter-only reads.

#include <memory>
#include <string_view>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/stream_header.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "imaging/view/ieview.h"

namespace snaphook {

// Where a load reads from: a file (opened by the load) or the caller's stream.
struct VUdezaZeDE::LoadSource {
  // A null stream means the load opens FileName itself.
  toolkit::TStream* Stream = nullptr;
  std::string FileName;
  bool IsFile() const { return Stream == nullptr; }

  // Set while reading: the open stream, the image's data length for the
  // readers that take one, and where a stream header says the image ends.
  toolkit::TStream* Open = nullptr;
  int64_t DataLength = 0;
  // Stays -1 while no stream header has given the image's end.
  int64_t ImageEnd = -1;
};

namespace {

int64_t RemainingBytes(toolkit::TStream& stream) {
  const int64_t left = stream.Size() - stream.Position();
  // Clamped so that a position past the end gives 0, not a negative length.
  return left > 0 ? left : 0;
}

}  // namespace

int VUdezaZeDE::LoadFileOf(TIOFileTypeId id, const std::string& file_name) {
  // Returns -1 when HandOff took the call; otherwise returns the count the codec reported.
  if (HandOff([this, id, file_name] { LoadFileOf(id, file_name); })) return -1;
  LoadSource source;
  source.FileName = file_name;
  return RunLoad(id, source);
}

int VUdezaZeDE::LoadStreamOf(TIOFileTypeId id, toolkit::TStream& stream) {
  if (HandOff([this, id, &stream] { LoadStreamOf(id, stream); })) return -1;
  LoadSource source;
  source.Stream = &stream;
  return RunLoad(id, source);
}

int VUdezaZeDE::RunLoad(TIOFileTypeId id, LoadSource& source) {
  int count = 0;
  RunOperation([&] {
    file_operation_ = source.IsFile();
    count = LoadBody(CodecFor(id), source);
  });
  return count;
}

int VUdezaZeDE::LoadBody(const TIOCodecDescriptor& codec, LoadSource& source) {
  RewrapAttachedBitmap();
  // The info is cleared before the source is opened, so a failed open leaves no stale parameters.
  params_->ResetInfo();
  std::unique_ptr<toolkit::TFileStream> file;
  if (source.IsFile()) {
    file = std::make_unique<toolkit::TFileStream>(source.FileName, toolkit::TFileMode::fmOpenRead,
                                                  toolkit::TShareMode::fmShareDenyWrite);
    source.Open = file.get();
    // A file load hands the codec the whole file size as its data length.
    source.DataLength = file->Size();
  } else {
    source.Open = source.Stream;
    source.DataLength =
        codec.DataLength == TIODataLength::kRemainingOrHeader ? RemainingBytes(*source.Stream) : 0;
    // A stream header that rules the load out returns 0 before BeforeLoad or the reader runs.
    if (!ReadStreamHeaderFor(codec, source)) return 0;
  }
  if (codec.BeforeLoad) codec.BeforeLoad(*this);

  TIOProgressContext progress = MakeProgress(true);
  // previous is kept so that a mask the reader replaces can be told apart from it and freed.
  TIEMask* previous = PrepareTransparency();
  TIEMask* mask = previous;
  TIOParamsVals* params = params_.get();
  TIOCodecReadCall call(*source.Open, *ie_bitmap_, params, false, progress, mask, false);
  call.DataLength = source.DataLength;
  call.MaxPixels = PixelBudget;
  // Offsets count from the stream's start only for a stream load, with StreamHeaders on and a
  // codec that asks for it.
  call.OffsetsFromStreamStart = codec.OffsetsFromStreamStart && !source.IsFile() && StreamHeaders;
  if (source.IsFile() && codec.WantsFileName) call.FileName = source.FileName;
  if (codec.Reader)
    codec.Reader(call);
  else
    Aborted = true;  // the format's codec is not part of this build

  // Formats that carry transparency copy the produced mask into the alpha channel of a bitmap not
  // owned here, and HandOverMask then decides who keeps the mask. Other formats free any mask
  // their reader made.
  if (codec.CarriesTransparency) {
    if (!owns_bitmap_ && mask) ie_bitmap_->AlphaChannel()->CopyFromMask(mask);
    HandOverMask(previous, mask);
  } else if (mask != previous) {
    delete mask;
  }
  // Seeks to the end the header declared, whatever the reader consumed, so the next read starts at
  // the following image.
  if (source.ImageEnd >= 0) source.Open->SetPosition(source.ImageEnd);

  if (AutoAdjustDPI) AdjustAspectRatio();
  params_->FileName = source.IsFile() ? source.FileName : std::string();
  params_->FileType = codec.Id;
  if (source.IsFile() ? codec.FileLoadSetsViewDpi : codec.StreamLoadSetsViewDpi) SetViewDpiFromParams();
  if (codec.AfterLoad) codec.AfterLoad(*this);
  Refresh();
  return call.Count;
}

// Reads the stream header a stream load may or must start with. False when
// the load stops here (Aborted set).
bool VUdezaZeDE::ReadStreamHeaderFor(const TIOCodecDescriptor& codec, LoadSource& source) {
  const bool optional = codec.StreamHeader == TIOStreamHeader::kOptional;
  // No header is read unless the codec's header is optional, or StreamHeaders is on and the codec
  // does not forbid a header.
  if (!optional && !(StreamHeaders && codec.StreamHeader != TIOStreamHeader::kNever)) return true;
  toolkit::TStream& stream = *source.Open;
  const int64_t start = stream.Position();
  const TIEStreamHeader header = ReadStreamHeader(stream);
  // A negative length cannot describe any image.
  const bool usable = header.Complete && header.Length >= 0 && header.Tag == codec.StreamTag;
  if (usable) {
    // For example, a header at position 100 with Length 5000 ends the image at 100 +
    // kStreamHeaderSize + 5000.
    source.ImageEnd = start + kStreamHeaderSize + header.Length;
    if (codec.DataLength != TIODataLength::kNone) source.DataLength = header.Length;
    return true;
  }
  if (optional) {
    // An optional header that does not match is treated as absent, and the stream is rewound to
    // where the image starts.
    stream.SetPosition(start);
    return true;
  }
  // The legacy 4-byte form: the three-letter tag and one more byte, with
  // the image running to the end of the stream.
  const std::string_view tag = codec.StreamTag;
  // This applies when the whole tag differs from the codec's but its first three characters match.
  if (codec.StreamHeader == TIOStreamHeader::kRequiredOrLegacy && header.Tag != tag &&
      header.Tag.compare(0, 3, tag.substr(0, 3)) == 0) {
    stream.SetPosition(start + kLegacyPcxHeaderSize);
    source.DataLength = RemainingBytes(stream);
    return true;
  }
  Aborted = true;
  return false;
}

// Returns the mask in use before the read (the view's, or the component's).
TIEMask* VUdezaZeDE::PrepareTransparency() {
  if (attached_view_) {
    attached_view_->RemoveAlphaMask();
    // The view's mask is removed first, and current_mask_ is then taken from whatever the view
    // still reports.
    current_mask_ = attached_view_->HasAlphaMask() ? attached_view_->AlphaMask() : nullptr;
    return current_mask_;
  }
  if (current_mask_) {
    // The component's own mask is reset to fully opaque at the bitmap's present size.
    current_mask_->Allocate(ie_bitmap_->Width(), ie_bitmap_->Height(), 8);
    current_mask_->Fill(255);
  }
  // A previous picture's transparency must not survive into the next one.
  ie_bitmap_->RemoveAlphaChannel();
  return current_mask_;
}

void VUdezaZeDE::HandOverMask(TIEMask* previous, TIEMask* produced) {
  if (attached_view_) {
    // A view without a mask takes the produced one. Otherwise the view drops its mask when the
    // reader produced none.
    if (produced && !attached_view_->HasAlphaMask()) {
      attached_view_->SetAlphaMask(produced);  // the view owns it from here
      current_mask_ = produced;
      return;
    }
    if (!produced && attached_view_->HasAlphaMask()) attached_view_->RemoveAlphaMask();
    // A produced mask that is not the previous one is freed; the previous mask stays with its
    // owner.
    if (produced && produced != previous) delete produced;
    return;
  }
  if (produced && produced != previous) delete produced;
}

// --- Parameter-only reads ------------------------------------------------------

void VUdezaZeDE::RunReadParams(TIOFileTypeId id, toolkit::TStream& stream) {
  TIOProgressContext progress = MakeProgress(false);
  TIEMask* mask = nullptr;
  TIEBitmap scratch;
  // Without a bitmap, a local scratch bitmap receives whatever the reader writes.
  TIEBitmap& bitmap = ie_bitmap_ ? *ie_bitmap_ : scratch;
  TIOParamsVals* params = params_.get();
  if (HasCodec(id)) {
    const TIOCodecDescriptor& codec = CodecFor(id);
    // A codec may name another id whose reader does its parameter reads.
    const TIOCodecDescriptor& reader =
        codec.ParamsReadThrough != ioftUnknown ? CodecFor(codec.ParamsReadThrough) : codec;
    TIOCodecReadCall call(stream, bitmap, params, true, progress, mask, true);
    call.DataLength = RemainingBytes(stream);
    if (reader.Reader)
      reader.Reader(call);
    else
      Aborted = true;
    delete mask;
    // On a parameter read, AfterLoad runs only for codecs flagged AfterParamsRead, and not after
    // an abort.
    if (codec.AfterParamsRead && codec.AfterLoad && !Aborted) codec.AfterLoad(*this);
    return;
  }
  const TIOFormatEntry* entry = FindFormatByType(id);
  // Ids without a library codec use the registry's read procedure in params-only mode. Without
  // such a procedure nothing is read, and FileType stays as set.
  if (entry && entry->ReadProc) entry->ReadProc(stream, bitmap, params, true, progress);
}

void VUdezaZeDE::ReadParamsFromStreamAs(toolkit::TStream& stream, TIOFileTypeId id) {
  // FileType is set before the read; an exception or an abort resets it to ioftUnknown.
  params_->FileType = id;
  params_->ResetInfo();
  Aborted = false;
  try {
    RunReadParams(id, stream);
  } catch (...) {
    params_->FileType = ioftUnknown;
  }
  if (Aborted) params_->FileType = ioftUnknown;
  FireFinishWork();
}

void VUdezaZeDE::ReadParamsFromFileAs(const std::string& file_name, TIOFileTypeId id) {
  params_->FileType = id;
  params_->ResetInfo();
  Aborted = false;
  try {
    toolkit::TFileStream file(file_name, toolkit::TFileMode::fmOpenRead,
                              toolkit::TShareMode::fmShareDenyWrite);
    RunReadParams(id, file);
  } catch (...) {
    params_->FileType = ioftUnknown;
  }
  if (Aborted) params_->FileType = ioftUnknown;
  // FileName is recorded even when the read failed.
  params_->FileName = file_name;
  FireFinishWork();
}

void VUdezaZeDE::ReadParamsFromFile(const std::string& file_name) {
  TIOFileTypeId id = ioftUnknown;
  try {
    // A file whose content and extension disagree is read as ioftUnknown.
    id = FindFileFormat(file_name, true);
  } catch (...) {
    id = ioftUnknown;
  }
  ReadParamsFromFileAs(file_name, id);
}

void VUdezaZeDE::ReadParamsFromStream(toolkit::TStream& stream) {
  ReadParamsFromStreamAs(stream, snaphook::FindStreamFormat(stream));
}

}  // namespace snaphook
