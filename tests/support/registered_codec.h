#pragma once
// Checks every codec that comes in through the format registry passes: it
// is registered under its id and extension and recognised by content,
// its broken fixtures abort, and a preview's pixel budget refuses a picture
// before it is decoded.

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/types.h"

namespace snaphook::testing {

// The registry holds `id` with `extensions` (as its entry spells them),
// finds it by `extension` (any case), reads and writes it, and recognises
// each of `files` by content without moving the stream.
void ExpectRegisteredAndRecognised(TIOFileTypeId id, const std::string& extensions, const std::string& extension,
                                   const std::vector<std::filesystem::path>& files);

// Every file of `folder` aborts when loaded through the component as `id`.
void ExpectEveryFileAborts(const std::filesystem::path& folder, TIOFileTypeId id);

// `file` (a `width` x `height` picture) is refused under a preview budget
// one pixel short of it and loads under one of exactly its size.
void ExpectPixelBudgetHonoured(const std::filesystem::path& file, int width, int height);

}  // namespace snaphook::testing
