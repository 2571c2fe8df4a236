#include "imaging/io/png/png_session.h"

namespace snaphook::png {
namespace {

[[noreturn]] void LeaveLibrary(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void IgnoreWarning(png_structp, png_const_charp) {}

StreamBinding& BindingOf(png_structp png) { return *static_cast<StreamBinding*>(png_get_io_ptr(png)); }

// A stream may hand out fewer bytes than asked for per read (a pipe, a
// socket); only a read that brings nothing is the end of the data.
void ReadData(png_structp png, png_bytep data, size_t length) {
  StreamBinding& binding = BindingOf(png);
  size_t got = 0;
  try {
    while (got < length) {
      const int64_t n = binding.stream.Read(data + got, static_cast<int64_t>(length - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  } catch (...) {
    binding.stream_raised = true;
  }
  if (got != length) {
    binding.ran_dry = true;
    png_error(png, "unexpected end of data");
  }
}

void WriteData(png_structp png, png_bytep data, size_t length) {
  StreamBinding& binding = BindingOf(png);
  int64_t written = 0;
  try {
    written = binding.stream.Write(data, static_cast<int64_t>(length));
  } catch (...) {
    binding.stream_raised = true;
    written = -1;
  }
  if (written != static_cast<int64_t>(length) && binding.abort_flag != nullptr) *binding.abort_flag = true;
}

void FlushNothing(png_structp) {}

}  // namespace

Session::Session(Kind kind, StreamBinding& binding) : kind_(kind) {
  // The build's own version string: libpng 1.6 refuses to start for a
  // caller compiled against another minor version.
  if (kind_ == Kind::kRead) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, LeaveLibrary, IgnoreWarning);
  } else {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, LeaveLibrary, IgnoreWarning);
  }
  if (png_ == nullptr) return;
  info_ = png_create_info_struct(png_);
  if (kind_ == Kind::kRead) {
    png_set_read_fn(png_, &binding, ReadData);
  } else {
    png_set_write_fn(png_, &binding, WriteData, FlushNothing);
  }
}

Session::~Session() {
  if (png_ == nullptr) return;
  if (kind_ == Kind::kRead) {
    png_destroy_read_struct(&png_, &info_, nullptr);
  } else {
    png_destroy_write_struct(&png_, &info_);
  }
}

}  // namespace snaphook::png
