#include <cstdio>

#include "platform/toolkit/string_list.h"

int main() {
  snaphook::toolkit::TStringList lines;
  lines.SetText("installed\r\npackage\n");
  if (lines.Count() != 2 || lines.Text() != "installed\r\npackage\r\n") {
    std::fprintf(stderr, "consumer: unexpected result from the installed library\n");
    return 1;
  }
  std::puts("consumer: installed Snaphook package works");
  return 0;
}
