#pragma once
// The call the browser's menu script makes: the automation object created by
// its ProgID (Snaphook.IEMenu1), Send_to_Fernhollow looked up by name and
// called late-bound with the URL list (URLs each followed by "|"). The
// caller initialises COM on the thread and frees unused libraries after.

#include <string>

#include "platform/com/types.h"

namespace snaphook::tools {

enum class MenuCallStep { kCLSIDFromProgID, kCoCreateInstance, kGetIDsOfNames, kInvoke };

struct MenuCallResult {
  MenuCallStep step = MenuCallStep::kCLSIDFromProgID;  // the step that failed, or kInvoke
  com::HRESULT hr = 0;                                 // its result
  // What the method reported when Invoke returned DISP_E_EXCEPTION.
  com::HRESULT error = 0;
  std::string source;
  std::string description;
};

MenuCallResult CallSendToFernhollow(const std::string& url_list);

// The step as the tools name it: "CLSIDFromProgID", ...,
// "GetIDsOfNames(\"Send_to_Fernhollow\")", "Send_to_Fernhollow".
std::string StepName(MenuCallStep step);

}  // namespace snaphook::tools
