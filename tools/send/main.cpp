// snaphook-send URLLIST: does what the browser's menu script does. It creates
// the automation object by its ProgID, looks up Send_to_Fernhollow by name and
// calls it late-bound with URLLIST (URLs each followed by "|"). Prints the
// HRESULT and any error information; exit status 0 when the call succeeded.

#include <iostream>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/unknown.h"
#include "tools/regsvr/hresult_text.h"

namespace {

using namespace snaphook::com;
using snaphook::tools::HResultText;

constexpr const char16_t* kProgId = u"Snaphook.IEMenu1";

int Fail(const std::string& step, HRESULT hr) {
  std::cerr << "snaphook-send: " << step << " failed: " << HResultText(hr) << "\n";
  return 1;
}

void PrintExceptionInfo(const EXCEPINFO& info) {
  std::cout << "error: " << HResultText(info.scode) << "\n"
            << "source: " << Utf8FromBstr(info.bstrSource) << "\n"
            << "description: " << Utf8FromBstr(info.bstrDescription) << "\n";
}

int Send(IDispatch* menu, const std::string& url_list) {
  LPOLESTR name = const_cast<LPOLESTR>(u"Send_to_Fernhollow");
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = menu->GetIDsOfNames(GUID_NULL, &name, 1, 0x409, &id);
  if (FAILED(hr)) return Fail("GetIDsOfNames(\"Send_to_Fernhollow\")", hr);

  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  argument.bstrVal = BstrFromUtf8(url_list);
  DISPPARAMS params;
  params.rgvarg = &argument;
  params.cArgs = 1;
  EXCEPINFO info;
  UINT arg_err = 0;
  hr = menu->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD, &params, nullptr, &info, &arg_err);
  VariantClear(&argument);
  std::cout << "Send_to_Fernhollow: " << HResultText(hr) << "\n";
  if (hr == DISP_E_EXCEPTION) PrintExceptionInfo(info);
  ClearExcepInfo(&info);
  return SUCCEEDED(hr) ? 0 : 1;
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
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
  if (FAILED(hr)) return Fail("CLSIDFromProgID", hr);
  IDispatch* menu = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&menu));
  if (FAILED(hr)) return Fail("CoCreateInstance", hr);
  const int status = Send(menu, argv[1]);
  menu->Release();
  CoFreeUnusedLibraries();
  CoUninitialize();
  return status;
}
