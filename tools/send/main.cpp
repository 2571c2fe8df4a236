// snaphook-send URLLIST: does what the browser's menu script does. It creates
// the automation object by its ProgID, looks up Send_to_Fernhollow by name and
// calls it late-bound with URLLIST (URLs each followed by "|"). Prints the
// HRESULT and any error information; exit status 0 when the call succeeded.

#include <iostream>
#include <string>

#include "platform/com/activation.h"
#include "tools/regsvr/hresult_text.h"
#include "tools/send/menu_call.h"

namespace {

using namespace snaphook::com;
using namespace snaphook::tools;

int Fail(const std::string& step, HRESULT hr) {
  std::cerr << "snaphook-send: " << step << " failed: " << HResultText(hr) << "\n";
  return 1;
}

}  // namespace

constexpr const char* kUsage =
    "usage: snaphook-send URLLIST\n"
    "  creates Snaphook.IEMenu1 and calls Send_to_Fernhollow with URLLIST (URLs each followed by \"|\")\n";

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 2) {
    std::cerr << kUsage;
    return 2;
  }
  CoInitialize(nullptr);
  const MenuCallResult call = CallSendToFernhollow(argv[1]);
  CoFreeUnusedLibraries();
  CoUninitialize();
  if (call.step != MenuCallStep::kInvoke) return Fail(StepName(call.step), call.hr);
  std::cout << "Send_to_Fernhollow: " << HResultText(call.hr) << "\n";
  if (call.hr == DISP_E_EXCEPTION) {
    std::cout << "error: " << HResultText(call.error) << "\n"
              << "source: " << call.source << "\n"
              << "description: " << call.description << "\n";
  }
  return SUCCEEDED(call.hr) ? 0 : 1;
}
