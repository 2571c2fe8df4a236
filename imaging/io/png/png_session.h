#pragma once
// The libpng side of the PNG codec. libpng reports a fatal error by calling
// the error handler and expects it never to return; C++ exceptions must not
// cross its C frames, so the handler long-jumps back to the landing pad that
// RunGuarded sets in png_jmpbuf. Warnings are dropped and no message text is
// ever printed.
//
// The read and write callbacks bind libpng to a TStream. A stream that raises
// is caught inside the callback; a read that cannot deliver every byte asked
// for is a libpng error (the decoder never goes on with stale bytes), a write
// that moves fewer bytes than given raises the abort flag and lets the
// writer stop at its next check.

#include <csetjmp>
#include <cstdint>

#include <png.h>

#include "platform/toolkit/stream.h"

namespace snaphook::png {

// What the callbacks reach through libpng's I/O pointer.
struct StreamBinding {
  toolkit::TStream& stream;
  bool* abort_flag = nullptr;  // raised by a short write
  bool stream_raised = false;  // a read or write of the stream threw
  bool ran_dry = false;        // a read found fewer bytes than libpng asked for
};

// One read or write structure with its info structure; the destructor
// releases both (also when creation failed half way).
class Session {
public:
  enum class Kind { kRead, kWrite };

  // Creates the structures against the libpng this build was compiled with;
  // Valid() is false when libpng refused.
  Session(Kind kind, StreamBinding& binding);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Valid() const { return png_ != nullptr && info_ != nullptr; }
  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

private:
  Kind kind_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Runs `step` with a landing pad for libpng's fatal errors: false when the
// library gave up inside it. `step` must hold no object with a destructor
// while it calls into libpng, since the long jump skips its frame.
template <typename Step>
[[nodiscard]] __attribute__((noinline)) bool RunGuarded(png_structp png, Step&& step) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  step();
  return true;
}

}  // namespace snaphook::png
