/*
 * Implements the greeter test object, a reference-counted IGreeter. It serves IDispatch by loading
 * its type library from embedded bytes and handing name lookup and calls to DispGetIDsOfNames and
 * DispInvoke, which reach the typed methods below. A global counter tracks live instances.
 * ISupportErrorInfo is offered only when the constructor is asked for it.
 */
#include "tests/platform/com/greeter/greeter_object.h"

#include <string>

#include "GreeterTypeLib.h"
#include "platform/com/bstr.h"

namespace snaphook::com::testing {
namespace {

// Raised in the constructor and lowered in the destructor, so LiveGreeters gives the number of
// objects that exist.
std::atomic<int> live_greeters{0};

std::string DescribeValue(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY: return "empty";
    case VT_I4: return "i4:" + std::to_string(value.lVal);
    case VT_BSTR: return "bstr:" + Utf8FromBstr(value.bstrVal);
    // An omitted optional argument arrives as VT_ERROR holding DISP_E_PARAMNOTFOUND, so it reads
    // as "missing".
    case VT_ERROR: return value.scode == DISP_E_PARAMNOTFOUND ? "missing" : "error";
    default: return "vt" + std::to_string(value.vt);
  }
}

}  // namespace

std::span<const uint8_t> GreeterTypeLibBytes() { return snaphook::embedded::GreeterTypeLib(); }

ITypeLib* LoadGreeterTypeLib() {
  ITypeLib* library = nullptr;
  // Failure gives nullptr instead of an HRESULT, and the caller owns the returned reference.
  return SUCCEEDED(LoadTypeLibFromMemory(snaphook::embedded::GreeterTypeLib(), &library)) ? library : nullptr;
}

int LiveGreeters() { return live_greeters; }

TGreeter::TGreeter(bool support_error_info) : support_error_info_(support_error_info) {
  ++live_greeters;
  // Only the type info is kept, so the library is released at once. If loading fails, type_info_
  // stays null and the dispatch methods return E_UNEXPECTED.
  if (ITypeLib* library = LoadGreeterTypeLib()) {
    library->GetTypeInfoOfGuid(IID_IGreeter, &type_info_);
    library->Release();
  }
}

TGreeter::~TGreeter() {
  if (type_info_) type_info_->Release();
  --live_greeters;
}

ULONG TGreeter::Release() {
  // The result comes from the decrement itself, so nothing reads a member after delete.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT TGreeter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // IUnknown and IDispatch are answered with the IGreeter pointer, so all three give the same
  // address.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IGreeter) {
    *object = static_cast<IGreeter*>(this);
  } else if (iid == IID_ISupportErrorInfo && support_error_info_) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else {
    return E_NOINTERFACE;
  }
  // Each successful query adds a reference that the caller must release.
  AddRef();
  return S_OK;
}

HRESULT TGreeter::GetTypeInfoCount(UINT* count) {
  if (!count) return E_INVALIDARG;
  *count = 1;
  return S_OK;
}

HRESULT TGreeter::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // There is one type info, at index 0.
  if (index != 0) return DISP_E_BADINDEX;
  if (!type_info_) return E_UNEXPECTED;
  type_info_->AddRef();
  *info = type_info_;
  return S_OK;
}

HRESULT TGreeter::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return type_info_ ? DispGetIDsOfNames(type_info_, names, count, ids) : E_UNEXPECTED;
}

HRESULT TGreeter::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep_info, UINT* arg_err) {
  if (!type_info_) return E_UNEXPECTED;
  // DispInvoke uses the type info to find the method for the DISPID, unpacks params, and calls
  // that method on the IGreeter pointer.
  return DispInvoke(static_cast<IGreeter*>(this), type_info_, id, flags, params, result, excep_info, arg_err);
}

HRESULT TGreeter::Greet(BSTR name, BSTR* greeting) {
  ++calls_;
  *greeting = BstrFromUtf8("Hello, " + Utf8FromBstr(name));
  return S_OK;
}

HRESULT TGreeter::Mix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                      int32_t* result) {
  ++calls_;
  *result = a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f + 1000000 * g;
  return S_OK;
}

HRESULT TGreeter::Fail(BSTR message) {
  ++calls_;
  // Stores the message as the thread's error info, with help context 77, before returning the
  // failure code, so the caller can fetch the details with GetErrorInfo.
  SetThreadErrorInfo(IID_IGreeter, u"ComTest.Greeter", Utf8ToUtf16(Utf8FromBstr(message)), u"", 77);
  return kGreeterFailure;
}

HRESULT TGreeter::get_Count(int32_t* value) {
  *value = count_;
  return S_OK;
}

HRESULT TGreeter::put_Count(int32_t value) {
  count_ = value;
  return S_OK;
}

// Both VARIANTs arrive by pointer and are described by their type tags, so an omitted one reads as
// "missing".
HRESULT TGreeter::Describe(VARIANT* value, BSTR label, VARIANT* extra, BSTR* result) {
  ++calls_;
  *result = BstrFromUtf8(Utf8FromBstr(label) + "=" + DescribeValue(*value) + "," +
                         DescribeValue(*extra));
  return S_OK;
}

HRESULT TGreeter::Append(BSTR* text) {
  ++calls_;
  BSTR longer = BstrFromUtf8(Utf8FromBstr(*text) + "!");
  // The caller's string is freed and replaced, which follows the in/out BSTR rule.
  SysFreeString(*text);
  *text = longer;
  return S_OK;
}

// Error info is reported only for IGreeter.
HRESULT TGreeter::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_IGreeter ? S_OK : S_FALSE; }

}  // namespace snaphook::com::testing
