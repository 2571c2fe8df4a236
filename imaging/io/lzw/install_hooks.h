#pragma once
// Fills the four LZW slots with this library's coders. Every host that loads
// or saves GIF or TIFF pictures (the import dialog, the command-line tools)
// calls it once on its main thread before the first load; the slots stay
// empty otherwise, and the GIF and TIFF codecs give up on LZW data.

namespace snaphook {

void InstallLzwHooks();

}  // namespace snaphook
