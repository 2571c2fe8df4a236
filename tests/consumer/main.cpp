/*
 * Checks a built Snaphook package from outside: it sets text on a string list, formats a picture
 * entry and assigns TIECache's default filter. It exits 1 with a message on stderr if any result
 * differs, and 0 otherwise.
 */
#include <cstdio>
#include <string>

#include "cache/IECache.h"
#include "import/picture_entry.h"
#include "platform/toolkit/string_list.h"

int main() {
  snaphook::toolkit::TStringList lines;
  lines.SetText("installed\r\npackage\n");
  // Expected as the name padded with spaces to 48 characters (12 plus 36), a bar, then the full
  // path.
  const std::string entry = snaphook::MakePictureEntry("/cache/AB12CD34/photo[1].jpg");
  snaphook::TIECache cache;
  cache.SetFilterOptions(snaphook::TIECache::DefaultFilterOptions());
  if (lines.Count() != 2 || lines.Text() != "installed\r\npackage\r\n" ||
      entry != "photo[1].jpg" + std::string(36, ' ') + "|/cache/AB12CD34/photo[1].jpg" ||
      cache.FilterMask() != 0x00300035) {
    std::fprintf(stderr, "consumer: unexpected result from the installed library\n");
    return 1;
  }
  std::puts("consumer: installed Snaphook package works");
  return 0;
}
