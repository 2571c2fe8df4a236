// The common save sequence of every per-format writer.

#include <memory>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/layout.h"
#include "imaging/io/stream_header.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"

namespace snaphook {

// When HandOff returns true it has taken the closure and this call ends at once. The closure
// repeats this very call, which then passes HandOff and reaches RunSave. The file name is captured
// by value, so the closure does not depend on the caller's string.
void VUdezaZeDE::SaveFileOf(TIOFileTypeId id, const std::string& file_name) {
  if (HandOff([this, id, file_name] { SaveFileOf(id, file_name); })) return;
  RunSave(id, nullptr, file_name);
}

void VUdezaZeDE::SaveStreamOf(TIOFileTypeId id, toolkit::TStream& stream) {
  // The stream is captured by reference, so the caller's stream must stay alive until a handed-off
  // save has run.
  if (HandOff([this, id, &stream] { SaveStreamOf(id, stream); })) return;
  RunSave(id, &stream, std::string());
}

// A null stream selects the file variant. The picture is rewrapped and brought to a writable
// layout before the file is created with fmCreate. The file stream belongs to the lambda and lives
// until WriteWithCodec has returned, including the stream header's end.
void VUdezaZeDE::RunSave(TIOFileTypeId id, toolkit::TStream* stream, const std::string& file_name) {
  RunOperation([&] {
    file_operation_ = stream == nullptr;
    RewrapAttachedBitmap();
    EnsureWritableLayout();
    std::unique_ptr<toolkit::TFileStream> file;
    // Only a caller-supplied stream counts as the stream variant, and only that variant can carry
    // a stream header.
    const bool stream_variant = stream != nullptr;
    if (!stream_variant) {
      file = std::make_unique<toolkit::TFileStream>(file_name, toolkit::TFileMode::fmCreate);
      stream = file.get();
    }
    WriteWithCodec(CodecFor(id), *stream, stream_variant);
  });
}

void VUdezaZeDE::WriteWithCodec(const TIOCodecDescriptor& codec, toolkit::TStream& stream, bool stream_variant) {
  // A BeforeSave that refuses the save sets Aborted, and the writer never runs. For JPEG, this
  // happens when the IPTC data is larger than one marker.
  if (codec.BeforeSave && !codec.BeforeSave(*this)) {
    Aborted = true;
    return;
  }
  // A header needs three things: a caller's stream, StreamHeaders switched on, and a codec whose
  // StreamHeader is not kNever. A JPEG save to a stream with StreamHeaders on gets one; a JPEG
  // save to a file never does.
  const bool with_header = stream_variant && StreamHeaders && codec.StreamHeader != TIOStreamHeader::kNever;
  // -1 marks "no header"; it is read only when with_header is true.
  const int64_t header_position = with_header ? BeginStreamHeader(stream) : -1;

  std::unique_ptr<TIEMask> alpha_mask;
  TIEMask* mask = nullptr;
  if (codec.WriterTakesMask) {
    // When the component owns its bitmap, or the bitmap has no alpha channel, the writer gets the
    // current mask. Otherwise the alpha channel is copied into a temporary mask. alpha_mask keeps
    // that copy alive until this function returns, which is after the writer has used it.
    if (owns_bitmap_ || !ie_bitmap_->HasAlphaChannel()) {
      mask = CurrentMask();
    } else {
      alpha_mask = std::make_unique<TIEMask>();
      ie_bitmap_->AlphaChannel()->CopyToMask(*alpha_mask);
      mask = alpha_mask.get();
    }
  }
  TIOProgressContext progress = MakeProgress(true);
  TIOParamsVals* params = params_.get();
  TIOCodecWriteCall call{stream, *ie_bitmap_, params, progress, mask};
  // Offsets count from the stream start only when a header precedes the picture in the stream.
  call.OffsetsFromStreamStart = with_header && codec.OffsetsFromStreamStart;
  if (codec.Writer)
    codec.Writer(call);
  else
    Aborted = true;  // the format's codec is not part of this build

  // A codec with NoStreamHeaderAfterFailedSave leaves a header it has begun unfinished once the
  // save has aborted. A failing EndStreamHeader also counts as an aborted save.
  const bool header_wanted = with_header && !(codec.NoStreamHeaderAfterFailedSave && Aborted);
  if (header_wanted && !EndStreamHeader(stream, header_position, codec.StreamTag)) Aborted = true;
}

// Writers take true colour or two colours only; the conversion is permanent.
void VUdezaZeDE::EnsureWritableLayout() {
  // Every layout except ieplBilevel is converted: 8-bit grey or a palette picture becomes true
  // colour, while a 1-bit picture keeps its layout.
  const TIEPixelLayout layout = ie_bitmap_->PixelLayout();
  if (layout != ieplBilevel) ConvertToTrueColour(*ie_bitmap_);
}

// --- Per-format operations ---------------------------------------------------

int VUdezaZeDE::LoadTiffFile(const std::string& f) { return LoadFileOf(ioftTIFF, f); }
// The TIFF and GIF loaders pass on the int that LoadFileOf and LoadStreamOf return.
int VUdezaZeDE::LoadTiffStream(toolkit::TStream& s) { return LoadStreamOf(ioftTIFF, s); }
void VUdezaZeDE::SaveTiffFile(const std::string& f) { SaveFileOf(ioftTIFF, f); }
void VUdezaZeDE::SaveTiffStream(toolkit::TStream& s) { SaveStreamOf(ioftTIFF, s); }
int VUdezaZeDE::LoadGifFile(const std::string& f) { return LoadFileOf(ioftGIF, f); }
int VUdezaZeDE::LoadGifStream(toolkit::TStream& s) { return LoadStreamOf(ioftGIF, s); }
void VUdezaZeDE::SaveGifFile(const std::string& f) { SaveFileOf(ioftGIF, f); }
void VUdezaZeDE::SaveGifStream(toolkit::TStream& s) { SaveStreamOf(ioftGIF, s); }
// From JPEG on, the loaders return nothing and drop that int.
void VUdezaZeDE::LoadJpegFile(const std::string& f) { LoadFileOf(ioftJPEG, f); }
void VUdezaZeDE::LoadJpegStream(toolkit::TStream& s) { LoadStreamOf(ioftJPEG, s); }
void VUdezaZeDE::SaveJpegFile(const std::string& f) { SaveFileOf(ioftJPEG, f); }
void VUdezaZeDE::SaveJpegStream(toolkit::TStream& s) { SaveStreamOf(ioftJPEG, s); }
void VUdezaZeDE::LoadPcxFile(const std::string& f) { LoadFileOf(ioftPCX, f); }
void VUdezaZeDE::LoadPcxStream(toolkit::TStream& s) { LoadStreamOf(ioftPCX, s); }
void VUdezaZeDE::SavePcxFile(const std::string& f) { SaveFileOf(ioftPCX, f); }
void VUdezaZeDE::SavePcxStream(toolkit::TStream& s) { SaveStreamOf(ioftPCX, s); }
void VUdezaZeDE::LoadBmpFile(const std::string& f) { LoadFileOf(ioftBMP, f); }
void VUdezaZeDE::LoadBmpStream(toolkit::TStream& s) { LoadStreamOf(ioftBMP, s); }
void VUdezaZeDE::SaveBmpFile(const std::string& f) { SaveFileOf(ioftBMP, f); }
void VUdezaZeDE::SaveBmpStream(toolkit::TStream& s) { SaveStreamOf(ioftBMP, s); }
// ICO and CUR have load wrappers only; there are no save wrappers for them.
void VUdezaZeDE::LoadIcoFile(const std::string& f) { LoadFileOf(ioftICO, f); }
void VUdezaZeDE::LoadIcoStream(toolkit::TStream& s) { LoadStreamOf(ioftICO, s); }
void VUdezaZeDE::LoadCurFile(const std::string& f) { LoadFileOf(ioftCUR, f); }
void VUdezaZeDE::LoadCurStream(toolkit::TStream& s) { LoadStreamOf(ioftCUR, s); }
void VUdezaZeDE::LoadPngFile(const std::string& f) { LoadFileOf(ioftPNG, f); }
void VUdezaZeDE::LoadPngStream(toolkit::TStream& s) { LoadStreamOf(ioftPNG, s); }
void VUdezaZeDE::SavePngFile(const std::string& f) { SaveFileOf(ioftPNG, f); }
void VUdezaZeDE::SavePngStream(toolkit::TStream& s) { SaveStreamOf(ioftPNG, s); }
void VUdezaZeDE::LoadTgaFile(const std::string& f) { LoadFileOf(ioftTGA, f); }
void VUdezaZeDE::LoadTgaStream(toolkit::TStream& s) { LoadStreamOf(ioftTGA, s); }
void VUdezaZeDE::SaveTgaFile(const std::string& f) { SaveFileOf(ioftTGA, f); }
void VUdezaZeDE::SaveTgaStream(toolkit::TStream& s) { SaveStreamOf(ioftTGA, s); }
void VUdezaZeDE::LoadPnmFile(const std::string& f) { LoadFileOf(ioftPNM, f); }
void VUdezaZeDE::LoadPnmStream(toolkit::TStream& s) { LoadStreamOf(ioftPNM, s); }
void VUdezaZeDE::SavePnmFile(const std::string& f) { SaveFileOf(ioftPNM, f); }
void VUdezaZeDE::SavePnmStream(toolkit::TStream& s) { SaveStreamOf(ioftPNM, s); }
void VUdezaZeDE::LoadJp2File(const std::string& f) { LoadFileOf(ioftJP2, f); }
void VUdezaZeDE::LoadJp2Stream(toolkit::TStream& s) { LoadStreamOf(ioftJP2, s); }
void VUdezaZeDE::SaveJp2File(const std::string& f) { SaveFileOf(ioftJP2, f); }
void VUdezaZeDE::SaveJp2Stream(toolkit::TStream& s) { SaveStreamOf(ioftJP2, s); }
void VUdezaZeDE::LoadJ2kFile(const std::string& f) { LoadFileOf(ioftJ2K, f); }
void VUdezaZeDE::LoadJ2kStream(toolkit::TStream& s) { LoadStreamOf(ioftJ2K, s); }
void VUdezaZeDE::SaveJ2kFile(const std::string& f) { SaveFileOf(ioftJ2K, f); }
void VUdezaZeDE::SaveJ2kStream(toolkit::TStream& s) { SaveStreamOf(ioftJ2K, s); }

}  // namespace snaphook
