/*
 * Procedures of the codec's libjpeg error manager. Fatal errors set the abort flag and jump to the
 * landing pad, warnings are counted, and messages are never built or printed.
 */
#include "imaging/io/jpeg/jpeg_errors.h"

namespace snaphook::jpeg {
namespace {

// libjpeg passes level -1 for warnings; higher levels are trace messages and are ignored.
constexpr int kWarningLevel = -1;

ErrorManager& ManagerOf(j_common_ptr cinfo) {
  return *reinterpret_cast<ErrorManager*>(cinfo->err);
}

void ErrorExit(j_common_ptr cinfo) {
  ErrorManager& manager = ManagerOf(cinfo);
  if (manager.abort_flag != nullptr) *manager.abort_flag = true;
  // With a null flag, as while finishing a complete read, the jump happens without marking the
  // operation as failed.
  std::longjmp(manager.landing_pad, 1);
}

void EmitMessage(j_common_ptr cinfo, int msg_level) {
  if (msg_level == kWarningLevel) ++cinfo->err->num_warnings;
}

void OutputMessage(j_common_ptr) {}

void FormatMessage(j_common_ptr, char* buffer) {
  // Any caller that reads the buffer gets an empty text.
  if (buffer != nullptr) buffer[0] = '\0';
}

void ResetErrorManager(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

}  // namespace

jpeg_error_mgr* InstallErrorManager(ErrorManager& manager, bool* abort_flag) {
  jpeg_std_error(&manager.pub);
  manager.pub.error_exit = ErrorExit;
  manager.pub.emit_message = EmitMessage;
  manager.pub.output_message = OutputMessage;
  manager.pub.format_message = FormatMessage;
  manager.pub.reset_error_mgr = ResetErrorManager;
  manager.abort_flag = abort_flag;
  return &manager.pub;
}

}  // namespace snaphook::jpeg
