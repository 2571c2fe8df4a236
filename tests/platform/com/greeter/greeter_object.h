#pragma once
// The test server's object: a dual interface implemented the way an
// automation server does it, with IDispatch answered from its type library.

#include <atomic>
#include <span>

#include "platform/com/error_info.h"
#include "platform/com/typelib.h"

namespace snaphook::com::testing {

constexpr GUID kComTestLibId =
    MakeGuid(0x5E2C1A40, 0x7B1D, 0x4C3E, {0x9F, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F});
constexpr IID IID_IGreeter =
    MakeGuid(0x0F6E9A11, 0x22B3, 0x4C44, {0x8D, 0x55, 0x66, 0xE7, 0xF8, 0x09, 0x1A, 0x2B});
constexpr CLSID CLSID_Greeter =
    MakeGuid(0xA1B2C3D4, 0xE5F6, 0x4711, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
constexpr HRESULT kGreeterFailure = MakeHResult(0x80041234);

// Member order matters: it is the vtable order the type library describes.
struct IGreeter : IDispatch {
  virtual HRESULT Greet(BSTR name, BSTR* greeting) = 0;
  virtual HRESULT Mix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                      int32_t* result) = 0;
  virtual HRESULT Fail(BSTR message) = 0;
  virtual HRESULT get_Count(int32_t* value) = 0;
  virtual HRESULT put_Count(int32_t value) = 0;
  virtual HRESULT Describe(VARIANT* value, BSTR label, VARIANT* extra, BSTR* result) = 0;
  virtual HRESULT Append(BSTR* text) = 0;

protected:
  ~IGreeter() = default;
};

// The compiled type library of the test server, as bytes and loaded.
std::span<const uint8_t> GreeterTypeLibBytes();
ITypeLib* LoadGreeterTypeLib();

// Live Greeter objects in this module.
int LiveGreeters();

class TGreeter final : public IGreeter, public ISupportErrorInfo {
public:
  // `support_error_info` false makes the object deny ISupportErrorInfo.
  explicit TGreeter(bool support_error_info = true);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep_info, UINT* arg_err) override;

  HRESULT Greet(BSTR name, BSTR* greeting) override;
  HRESULT Mix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
              int32_t* result) override;
  HRESULT Fail(BSTR message) override;
  HRESULT get_Count(int32_t* value) override;
  HRESULT put_Count(int32_t value) override;
  HRESULT Describe(VARIANT* value, BSTR label, VARIANT* extra, BSTR* result) override;
  HRESULT Append(BSTR* text) override;

  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  int calls() const { return calls_; }

private:
  ~TGreeter();

  std::atomic<ULONG> references_{1};
  ITypeInfo* type_info_ = nullptr;
  bool support_error_info_;
  int32_t count_ = 0;
  int calls_ = 0;
};

}  // namespace snaphook::com::testing
