/*
 * Turns exceptions and self-detected failures in automation methods into an HRESULT plus thread
 * error information, recorded with IUnknown's GUID and the IEMenu1 source. HandleSafeCallException
 * rethrows the captured exception so it can sort it by type. FailWithErrorInfo records a message
 * with help context 0.
 */
#include "server/safecall.h"

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook::server {
namespace {

// The interface GUID the platform's safecall handler records: IUnknown's.
constexpr com::GUID kErrorInterface = com::IID_IUnknown;

void SetErrorInfoFor(const std::string& message, int32_t help_context) {
  com::SetThreadErrorInfo(kErrorInterface, kErrorSource, com::Utf8ToUtf16(message), u"",
                          static_cast<com::DWORD>(help_context));
}

}  // namespace

com::HRESULT HandleSafeCallException(std::exception_ptr error) {
  com::HRESULT code = com::E_UNEXPECTED;
  std::string message = "Unexpected error";
  int32_t help_context = 0;
  try {
    // Rethrowing recovers the stored exception's type, and the catch order decides which handler
    // runs: EPlatformError is tried before toolkit::Exception.
    std::rethrow_exception(error);
  } catch (const toolkit::EPlatformError& platform_error) {
    // A platform error whose code is zero or positive still gives E_UNEXPECTED, but its message
    // and help context are kept.
    if (com::FAILED(platform_error.ErrorCode())) code = platform_error.ErrorCode();
    message = platform_error.Message();
    help_context = platform_error.HelpContext();
  } catch (const toolkit::Exception& toolkit_error) {
    message = toolkit_error.Message();
    help_context = toolkit_error.HelpContext();
  } catch (const std::exception& other) {
    message = other.what();
  } catch (...) {
  }
  SetErrorInfoFor(message, help_context);
  return code;
}

com::HRESULT FailWithErrorInfo(com::HRESULT code, const std::string& message) {
  SetErrorInfoFor(message, 0);
  return code;
}

}  // namespace snaphook::server
