#pragma once
// The codecs built into this library, one descriptor per file type id. A
// format whose codec is not part of the build has an empty descriptor (no
// reader, no writer): its loads and saves end with Aborted set.

#include <vector>

#include "imaging/io/codec.h"
#include "imaging/io/format_registry.h"

namespace snaphook {

// The descriptor of a built-in id (1..14) or of a format the library
// registers itself; an empty one for any other id.
const TIOCodecDescriptor& CodecFor(TIOFileTypeId id);
// Whether loads and saves of the id run the component's own sequence with
// CodecFor(id): the built-in ids, and the registered ids with a descriptor.
// Other registered ids go through their registry procedures.
bool HasCodec(TIOFileTypeId id);

// The registry entries of the formats the library registers at start-up
// (WebP, AVIF), in id order; their procedures run the descriptor's hooks.
std::vector<TIOFormatEntry> LibraryFormatEntries();

// Whether this build reads / writes the format (built-in codecs and formats
// registered at run time alike). For tools that list or choose formats.
bool CanRead(TIOFileTypeId id);
bool CanWrite(TIOFileTypeId id);

// Puts `codec` in place of the descriptor of its id and returns the one it
// replaced (ids outside 1..14 are ignored). For tests that stand in a codec;
// call it before any load or save runs, not during one.
TIOCodecDescriptor ReplaceCodec(const TIOCodecDescriptor& codec);

}  // namespace snaphook
