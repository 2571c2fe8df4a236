#pragma once
// The error side of the libjpeg binding. libjpeg reports a fatal error by
// calling error_exit and expects it never to return; C++ exceptions must not
// cross its C frames, so error_exit raises the caller's abort flag and
// long-jumps back to the landing pad set up by RunGuarded. Warnings are only
// counted and no message text is ever formatted or printed.

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace snaphook::jpeg {

struct ErrorManager {
  jpeg_error_mgr pub;  // first member: libjpeg reaches it through cinfo->err
  // Raised on a fatal error; null while the failure must leave no trace.
  bool* abort_flag = nullptr;
  std::jmp_buf landing_pad;
};

// Fills `manager` with libjpeg's defaults and the codec's own procedures.
jpeg_error_mgr* InstallErrorManager(ErrorManager& manager, bool* abort_flag);

// Runs `step` with a landing pad for libjpeg's fatal errors: false when the
// library gave up inside it. `step` must hold no object with a destructor
// while it calls into libjpeg, since the long jump skips its frame.
template <typename Step>
[[nodiscard]] __attribute__((noinline)) bool RunGuarded(ErrorManager& manager, Step&& step) {
  if (setjmp(manager.landing_pad) != 0) return false;
  step();
  return true;
}

}  // namespace snaphook::jpeg
