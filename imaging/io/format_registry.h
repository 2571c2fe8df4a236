#pragma once
// The file format registry: one record per format with its description, its
// extensions and the procedures that read, write and recognise it. The 14
// built-in formats are registered at start-up with do-nothing procedures
// (the I/O component reads and writes them through their own operations, so
// the registry supplies only their descriptions, extensions and the writable
// flag). The library then registers its further formats (WebP, AVIF) with
// procedures that run their codecs; the I/O component loads and saves these
// through the codec descriptors behind them (codec_table.h), like the
// built-in formats. Hosts add their own formats with RegisterFileFormat.
//
// Also here: the codec procedure types every reader and writer follows, and
// the extension tables of the load and save dispatch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/core/types.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

class TIEBitmap;
class TIOParamsVals;

// Stream positioned at the image start; failure through Progress.AbortFlag.
using TIOReadProc = void (*)(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals*& Params,
                             bool ParamsOnly, TIOProgressContext& Progress);
using TIOWriteProc = void (*)(toolkit::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals*& Params,
                              TIOProgressContext& Progress);
// True when the content at the stream's position is the format.
using TIOProbeProc = bool (*)(toolkit::TStream& Stream);

struct TIOFormatEntry {
  static constexpr size_t kMaxTextLength = 80;

  TIOFileTypeId FileType = ioftUnknown;
  std::string Description;  // at most 80 characters
  std::string Extensions;   // without dots, separated by ";"; at most 80 characters
  TIOReadProc ReadProc = nullptr;
  TIOWriteProc WriteProc = nullptr;
  TIOProbeProc ProbeProc = nullptr;
};

// Appends a copy of `entry` (texts cut to 80 characters). Thread-safe.
void RegisterFileFormat(const TIOFormatEntry& entry);

// The first entry with that id, or nullptr. Entries live until the program
// ends, so the pointer stays valid.
const TIOFormatEntry* FindFormatByType(TIOFileTypeId id);
// `extension` without its dot; compared case-blind; entries in list order and
// each entry's extensions in their order; nullptr when none matches.
const TIOFormatEntry* FindFormatByExtension(std::string_view extension);

// The ";"-separated items of the entry with that id (0 / empty for an id
// that has no entry, or an index out of range).
int FormatExtensionCount(TIOFileTypeId id);
std::string FormatExtension(TIOFileTypeId id, int index);

// A snapshot of the registry in list order.
std::vector<TIOFormatEntry> RegisteredFormats();

// Lower-cased extension of `file_name` with its dot ("" when there is none):
// the text from the last "." that comes after the last path separator.
std::string LowerFileExtension(std::string_view file_name);

// The fixed extension tables of LoadFromFile and SaveToFile: the format a
// lower-cased extension (with its dot) goes to, if any.
std::optional<TIOFileTypeId> LoadTableLookup(std::string_view extension);
std::optional<TIOFileTypeId> SaveTableLookup(std::string_view extension);

}  // namespace snaphook
