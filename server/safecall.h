#pragma once
// How an error raised inside an automation method reaches the caller: as an
// HRESULT plus the thread's error information, never as a C++ exception
// across the interface.

#include <exception>
#include <string>

#include "platform/com/types.h"

namespace snaphook::server {

// The source named in the error information of IEMenu1's failures.
inline constexpr const char16_t* kErrorSource = u"Snaphook.IEMenu1";

// The HRESULT for `error`: the platform error's own code when it is negative,
// otherwise E_UNEXPECTED. Sets the thread's error information (source above,
// description = the error's message, help context = the error's).
com::HRESULT HandleSafeCallException(std::exception_ptr error);

// Sets the thread's error information for a failure the method detects
// itself and returns `code`.
com::HRESULT FailWithErrorInfo(com::HRESULT code, const std::string& message);

}  // namespace snaphook::server
