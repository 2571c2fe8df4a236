/*
 * Makes the late-bound call and records how far it got. CallSendToFernhollow moves result.step
 * forward just before each step, so on failure step and hr name the failing call, and a step of
 * kInvoke means Invoke itself ran. StepName turns that step into the text the tools print.
 */
#include "tools/send/menu_call.h"

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/unknown.h"

namespace snaphook::tools {

using namespace snaphook::com;

MenuCallResult CallSendToFernhollow(const std::string& url_list) {
  MenuCallResult result;
  CLSID clsid;
  result.hr = CLSIDFromProgID(u"Snaphook.IEMenu1", &clsid);
  if (FAILED(result.hr)) return result;
  result.step = MenuCallStep::kCoCreateInstance;
  IDispatch* menu = nullptr;
  result.hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&menu));
  if (FAILED(result.hr)) return result;
  result.step = MenuCallStep::kGetIDsOfNames;
  LPOLESTR name = const_cast<LPOLESTR>(u"Send_to_Fernhollow");
  DISPID id = DISPID_UNKNOWN;
  // A failed lookup skips Invoke but still reaches Release below, which runs on every path once
  // the object was created.
  result.hr = menu->GetIDsOfNames(GUID_NULL, &name, 1, 0x409, &id);
  if (SUCCEEDED(result.hr)) {
    result.step = MenuCallStep::kInvoke;
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = BstrFromUtf8(url_list);
    DISPPARAMS params;
    params.rgvarg = &argument;
    params.cArgs = 1;
    EXCEPINFO info;
    UINT arg_err = 0;
    result.hr = menu->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD, &params, nullptr, &info, &arg_err);
    // Frees the string made by BstrFromUtf8.
    VariantClear(&argument);
    // The exception fields are copied only for DISP_E_EXCEPTION, the result that carries them.
    if (result.hr == DISP_E_EXCEPTION) {
      result.error = info.scode;
      result.source = Utf8FromBstr(info.bstrSource);
      result.description = Utf8FromBstr(info.bstrDescription);
    }
    ClearExcepInfo(&info);
  }
  menu->Release();
  return result;
}

std::string StepName(MenuCallStep step) {
  switch (step) {
    case MenuCallStep::kCLSIDFromProgID: return "CLSIDFromProgID";
    case MenuCallStep::kCoCreateInstance: return "CoCreateInstance";
    case MenuCallStep::kGetIDsOfNames: return "GetIDsOfNames(\"Send_to_Fernhollow\")";
    case MenuCallStep::kInvoke: return "Send_to_Fernhollow";
  }
  return "";
}

}  // namespace snaphook::tools
