// How errors raised inside IEMenu1's method become an HRESULT and the
// thread's error information.

#include "server/safecall.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {
namespace {

using namespace com;

// One row per kind of thrown value, with the HRESULT and error fields expected from it.
struct ErrorCase {
  const char* name;
  std::exception_ptr error;
  HRESULT expected;
  const char* description;
  DWORD help_context;
};

// A failure HRESULT carried by the error passes through unchanged, while a success code becomes
// E_UNEXPECTED. A help context is kept, and a thrown value that is not an exception gets a fixed
// description.
TEST(SafeCallTest, ErrorsBecomeTheirHResultWithErrorInformation) {
  struct NotAnException {};
  const ErrorCase cases[] = {
      {"platform error with a failure code",
       std::make_exception_ptr(toolkit::EPlatformError("Access is denied", MakeHResult(0x80070005))),
       E_ACCESSDENIED, "Access is denied", 0},
      {"platform error with a success code", std::make_exception_ptr(toolkit::EPlatformError("Odd", 1)),
       E_UNEXPECTED, "Odd", 0},
      {"toolkit error with help context",
       std::make_exception_ptr(toolkit::Exception("Cannot open file x", 42)), E_UNEXPECTED,
       "Cannot open file x", 42},
      {"file error", std::make_exception_ptr(toolkit::EFCreateError("/nowhere/Album.alb")), E_UNEXPECTED,
       "Cannot create file /nowhere/Album.alb", 0},
      {"standard exception", std::make_exception_ptr(std::runtime_error("bad")), E_UNEXPECTED, "bad", 0},
      {"anything else", std::make_exception_ptr(NotAnException{}), E_UNEXPECTED, "Unexpected error", 0},
  };
  // The thread's error information is read right after each call, so each case sees what that call
  // set.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server::HandleSafeCallException(c.error), c.expected);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    GUID guid;
    TBstr source;
    TBstr description;
    TBstr help_file;
    // It is preset to 99 so that a getter that writes nothing shows up as a mismatch against 0 or
    // 42.
    DWORD help_context = 99;
    info->GetGUID(&guid);
    info->GetSource(source.Out());
    info->GetDescription(description.Out());
    info->GetHelpFile(help_file.Out());
    info->GetHelpContext(&help_context);
    info->Release();
    // Every case gives the same GUID, source and empty help file; only the description and help
    // context vary.
    EXPECT_EQ(FormatGuid(guid), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(source.Utf8(), "Snaphook.IEMenu1");
    EXPECT_EQ(description.Utf8(), c.description);
    EXPECT_EQ(help_file.Utf8(), "");
    EXPECT_EQ(help_context, c.help_context);
  }
}

}  // namespace
}  // namespace snaphook
