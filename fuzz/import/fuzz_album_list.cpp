// Album.alb is written by another application and by hand; any bytes must
// give one album name per line, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "import/album_library.h"
#include "platform/toolkit/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto names = snaphook::AlbumNamesOfText(text);
  if (names.size() != snaphook::toolkit::SplitLines(text).size()) std::abort();
  for (const std::string& name : names) {
    // A name is a single path component without the tail.
    if (name.find_first_of("/\\:@\r\n") != std::string::npos) std::abort();
  }
  return 0;
}
