#pragma once
// What the I/O component knows about one codec, in one record. Every codec
// folder (imaging/io/<format>/) defines one descriptor per file type it
// serves; the component's load and save sequences read the traits and call
// the hooks here instead of testing for particular file types, so a new
// codec is one folder and one line in codec_table.cpp.
//
// Call records: a reader fills Bitmap (and Params, and Mask when the format
// carries transparency) from Stream; a writer writes Bitmap to Stream. Both
// report failure through Progress's abort flag (the boundary in
// codec_support.h turns anything thrown inside a codec into that flag).

#include <cstdint>
#include <string>

#include "imaging/core/types.h"
#include "platform/toolkit/color.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
class TIOParamsOwner;
struct TIOCodecDescriptor;

struct TIOCodecReadCall {
  TIOCodecReadCall(toolkit::TStream& stream, TIEBitmap& bitmap, TIOParamsVals*& params, bool params_only,
                   TIOProgressContext& progress, TIEMask*& mask, bool no_alpha_mask)
      : Stream(stream), Bitmap(bitmap), Params(params), ParamsOnly(params_only), Progress(progress),
        Mask(mask), NoAlphaMask(no_alpha_mask) {}

  toolkit::TStream& Stream;
  TIEBitmap& Bitmap;
  TIOParamsVals*& Params;
  bool ParamsOnly;
  TIOProgressContext& Progress;
  // Transparency-capable readers create the mask when it is null.
  TIEMask*& Mask;
  bool NoAlphaMask;
  // Bytes the image occupies from the stream's position; 0 when unknown
  // (see TIODataLength for which codecs are given one).
  int64_t DataLength = 0;
  // The file being read, for codecs whose descriptor asks for it; else empty.
  std::string FileName;
  // File offsets inside the image count from the start of the stream (a
  // stream load with stream headers) rather than from the image start.
  bool OffsetsFromStreamStart = false;
  // Frames or pages the reader found.
  int32_t Count = 0;
  // A budget of pixels for the picture (a preview's); 0 for none. Readers
  // pass it to the declared-size guard (codec_support.h).
  uint64_t MaxPixels = 0;
};

struct TIOCodecWriteCall {
  toolkit::TStream& Stream;
  TIEBitmap& Bitmap;
  TIOParamsVals*& Params;
  TIOProgressContext& Progress;
  // The transparency to write (descriptors with WriterTakesMask), or null.
  TIEMask* Mask = nullptr;
  // The data follows a stream header, and file offsets are to count from the
  // start of the stream (descriptors with OffsetsFromStreamStart), as the
  // load of such a stream reads them.
  bool OffsetsFromStreamStart = false;
};

using TIOCodecReader = void (*)(TIOCodecReadCall& call);
using TIOCodecWriter = void (*)(TIOCodecWriteCall& call);
// Looks at the bytes from the stream's position and puts the stream back.
using TIOCodecProbe = bool (*)(toolkit::TStream& stream);

// What the component offers a codec's hooks: its parameters, the background
// colour of an attached view, the other codecs (the JPEG follow-up reads its
// Exif block with the TIFF reader) and its abort flag.
class TIOCodecHost {
public:
  virtual TIOParamsVals& HostParams() = 0;
  virtual toolkit::TColor HostBackground() = 0;
  virtual void SetHostBackground(toolkit::TColor color) = 0;
  virtual bool IsFileOperation() const = 0;
  virtual void AbortOperation() = 0;
  // The reader of another file type (null when that codec is not built).
  virtual TIOCodecReader HostReader(TIOFileTypeId id) const = 0;
  // The owner a parameter set made by a hook reports to.
  virtual TIOParamsOwner* HostParamsOwner() = 0;

protected:
  ~TIOCodecHost() = default;
};

// What a stream load passes as DataLength (a file load passes the file's size).
enum class TIODataLength : uint8_t {
  kNone,                  // 0
  kHeaderOrNone,          // the stream header's length, else 0
  kRemainingOrHeader,     // the stream header's length, else what is left of the stream
};

// How a stream load or save treats the 12-byte stream header.
enum class TIOStreamHeader : uint8_t {
  kNever,
  kOptional,              // read when present (whatever StreamHeaders says); written when enabled
  kRequired,              // read and written when StreamHeaders is set; a load without one aborts
  kRequiredOrLegacy,      // as kRequired, also accepting the 4-byte legacy tag of the format
};

struct TIOCodecDescriptor {
  const char* Name = "";
  TIOFileTypeId Id = ioftUnknown;
  TIOCodecReader Reader = nullptr;
  TIOCodecWriter Writer = nullptr;
  TIOCodecProbe Probe = nullptr;

  // --- traits --------------------------------------------------------------
  TIOStreamHeader StreamHeader = TIOStreamHeader::kNever;
  const char* StreamTag = nullptr;
  TIODataLength DataLength = TIODataLength::kNone;
  // The format can deliver transparency (the mask steps of a load run).
  bool CarriesTransparency = false;
  // The writer is handed the mask (or the alpha channel) to write.
  bool WriterTakesMask = false;
  // The reader is told the file name on file loads.
  bool WantsFileName = false;
  // Stream loads with stream headers give file offsets from the stream's start.
  bool OffsetsFromStreamStart = false;
  // A failed save gets no stream header.
  bool NoStreamHeaderAfterFailedSave = false;
  // Loads set the attached view's resolution (file and stream variants).
  bool FileLoadSetsViewDpi = true;
  bool StreamLoadSetsViewDpi = false;
  // Parameter-only reads of this id go through another descriptor's reader
  // (both JPEG 2000 kinds share one).
  TIOFileTypeId ParamsReadThrough = ioftUnknown;

  // --- hooks (each optional) ----------------------------------------------
  // Before the reader runs on a load.
  void (*BeforeLoad)(TIOCodecHost& host) = nullptr;
  // After a load (and after a successful parameter-only read when
  // AfterParamsRead is set).
  void (*AfterLoad)(TIOCodecHost& host) = nullptr;
  bool AfterParamsRead = false;
  // Before the writer runs; false stops the save with Aborted set.
  bool (*BeforeSave)(TIOCodecHost& host) = nullptr;

  bool CanRead() const { return Reader != nullptr; }
  bool CanWrite() const { return Writer != nullptr; }
};

}  // namespace snaphook
