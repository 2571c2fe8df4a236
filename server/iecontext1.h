#pragma once
// iecontext1: the automation object IEMenu1 of Snaphook.so. A browser's menu
// script creates it by ProgID ("Snaphook.IEMenu1") and calls its one method,
// Send_to_Fernhollow, with the picture URLs; the method runs the import
// dialog modally and returns when it closes.
//
// IDispatch is answered from the type library built into the module, so the
// late-bound call and the vtable call reach the same code.

#include <atomic>

#include "platform/com/typelib.h"
#include "platform/com/unknown.h"

namespace snaphook {

constexpr com::GUID LIBID_Snaphook =
    com::MakeGuid(0xBFB17186, 0x004A, 0x40FF, {0xA6, 0x36, 0xC3, 0xDE, 0xA2, 0x9B, 0x7B, 0x4A});
constexpr com::IID IID_IIEMenu1 =
    com::MakeGuid(0x21121AA2, 0x2F54, 0x49A6, {0x8E, 0x55, 0x51, 0x90, 0x5F, 0x84, 0x77, 0xF5});
constexpr com::CLSID CLSID_IEMenu1 =
    com::MakeGuid(0x7B07583F, 0xB88E, 0x4E9E, {0x9B, 0xA5, 0x1D, 0xF6, 0xA3, 0x39, 0x32, 0x48});
constexpr com::IID IID_IProvideClassInfo =
    com::MakeGuid(0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});

constexpr com::WORD kSnaphookLibMajor = 1;
constexpr com::WORD kSnaphookLibMinor = 0;
constexpr com::LCID kSnaphookLibLcid = 0x409;

// The dual interface: IDispatch's seven slots, then the method (slot 7).
struct IIEMenu1 : com::IDispatch {
  virtual com::HRESULT Send_to_Fernhollow(com::BSTR imgurl) = 0;

protected:
  ~IIEMenu1() = default;
};

// The platform's class-information interface: the coclass's type information.
struct IProvideClassInfo : com::IUnknown {
  virtual com::HRESULT GetClassInfo(com::ITypeInfo** info) = 0;

protected:
  ~IProvideClassInfo() = default;
};

class TIEMenu1 final : public IIEMenu1, public com::ISupportErrorInfo, public IProvideClassInfo {
public:
  // Takes a reference on both; the object starts with one reference and
  // counts as a live object of the server until its last release.
  TIEMenu1(com::ITypeInfo* interface_info, com::ITypeInfo* class_info);
  TIEMenu1(const TIEMenu1&) = delete;
  TIEMenu1& operator=(const TIEMenu1&) = delete;

  com::HRESULT QueryInterface(com::REFIID iid, void** object) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;

  com::HRESULT GetTypeInfoCount(com::UINT* count) override;
  com::HRESULT GetTypeInfo(com::UINT index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(com::REFIID riid, com::LPOLESTR* names, com::UINT count, com::LCID lcid,
                             com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, com::REFIID riid, com::LCID lcid, com::WORD flags,
                      com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excep_info,
                      com::UINT* arg_err) override;

  com::HRESULT Send_to_Fernhollow(com::BSTR imgurl) override;

  com::HRESULT InterfaceSupportsErrorInfo(com::REFIID iid) override;
  com::HRESULT GetClassInfo(com::ITypeInfo** info) override;

private:
  ~TIEMenu1();

  std::atomic<com::ULONG> references_{1};
  com::ITypeInfo* interface_info_;
  com::ITypeInfo* class_info_;
};

}  // namespace snaphook
