/*
 * Implements the IEMenu1 automation object: reference counting that deletes the object at zero,
 * IDispatch delegated to the interface type information, class information and error-info support,
 * and the one method that runs the import dialog. Each instance holds a reference on both type
 * informations. It counts as a live server object from construction to destruction, which keeps
 * the module from unloading while it exists.
 */
#include "server/iecontext1.h"

#include <QPointer>
#include <exception>

#include "import/dialog/iecontext2.h"
#include "platform/com/bstr.h"
#include "server/qt_host.h"
#include "server/safecall.h"
#include "server/server_state.h"

namespace snaphook {

TIEMenu1::TIEMenu1(com::ITypeInfo* interface_info, com::ITypeInfo* class_info)
    : interface_info_(interface_info), class_info_(class_info) {
  interface_info_->AddRef();
  class_info_->AddRef();
  server::ObjectCreated();
}

TIEMenu1::~TIEMenu1() {
  class_info_->Release();
  interface_info_->Release();
  server::ObjectDestroyed();
}

com::HRESULT TIEMenu1::QueryInterface(com::REFIID iid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  // IUnknown and IDispatch both resolve to the IIEMenu1 base, so all three identities return the
  // same pointer.
  if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == IID_IIEMenu1) {
    *object = static_cast<IIEMenu1*>(this);
  } else if (iid == com::IID_ISupportErrorInfo) {
    *object = static_cast<com::ISupportErrorInfo*>(this);
  } else if (iid == IID_IProvideClassInfo) {
    *object = static_cast<IProvideClassInfo*>(this);
  } else {
    return com::E_NOINTERFACE;
  }
  // The reference is added on this object, whichever base pointer was handed out.
  AddRef();
  return com::S_OK;
}

com::ULONG TIEMenu1::AddRef() { return ++references_; }

com::ULONG TIEMenu1::Release() {
  const com::ULONG left = --references_;
  // left is read before the delete, so the return value is still valid once the object is gone.
  if (left == 0) delete this;
  return left;
}

com::HRESULT TIEMenu1::GetTypeInfoCount(com::UINT* count) {
  if (!count) return com::E_POINTER;
  *count = 1;
  return com::S_OK;
}

com::HRESULT TIEMenu1::GetTypeInfo(com::UINT index, com::LCID, com::ITypeInfo** info) {
  if (!info) return com::E_POINTER;
  *info = nullptr;
  if (index != 0) return com::DISP_E_BADINDEX;
  interface_info_->AddRef();
  *info = interface_info_;
  return com::S_OK;
}

com::HRESULT TIEMenu1::GetIDsOfNames(com::REFIID, com::LPOLESTR* names, com::UINT count, com::LCID,
                                     com::DISPID* ids) {
  // Names are mapped through the interface type information; riid and the locale are ignored.
  return com::DispGetIDsOfNames(interface_info_, names, count, ids);
}

com::HRESULT TIEMenu1::Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD flags,
                              com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excep_info,
                              com::UINT* arg_err) {
  // Scripts are loose about put and put-by-reference; either one asks for both.
  constexpr com::WORD kPutFlags = com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF;
  // Example: a call with only DISPATCH_PROPERTYPUT is passed on with both put flags set.
  if (flags & kPutFlags) flags |= kPutFlags;
  // DispInvoke calls through the IIEMenu1 vtable that the type information describes, so
  // late-bound calls reach the same methods.
  return com::DispInvoke(static_cast<IIEMenu1*>(this), interface_info_, id, flags, params, result, excep_info,
                         arg_err);
}

com::HRESULT TIEMenu1::Send_to_Fernhollow(com::BSTR imgurl) {
  // Like an apartment object, the dialog belongs to the Qt application's
  // thread; a call from elsewhere would touch widgets from a foreign thread.
  if (!server::OnApplicationThread()) {
    // The call fails with RPC_E_WRONG_THREAD and thread error information before any Qt call is
    // made.
    return server::FailWithErrorInfo(
        com::RPC_E_WRONG_THREAD,
        "The application called an interface that was marshalled for a different thread");
  }
  try {
    server::EnsureApplication();
    // The form frees itself when it closes; a form that never got that far
    // (its showing raised) is freed here rather than left behind.
    QPointer<TForm2> form = new TForm2(nullptr);
    try {
      form->SetUrlList(com::Utf8FromBstr(imgurl));
      form->ShowModal();
    } catch (...) {
      // If the form has already destroyed itself, the guarded pointer reads null and the delete
      // does nothing.
      delete form.data();
      throw;
    }
    return com::S_OK;
  } catch (...) {
    // Every exception, including those from EnsureApplication, becomes an HRESULT with error
    // information and does not cross the interface.
    return server::HandleSafeCallException(std::current_exception());
  }
}

com::HRESULT TIEMenu1::InterfaceSupportsErrorInfo(com::REFIID iid) {
  // Only IIEMenu1 reports that it supports error information.
  return iid == IID_IIEMenu1 ? com::S_OK : com::S_FALSE;
}

com::HRESULT TIEMenu1::GetClassInfo(com::ITypeInfo** info) {
  // Unlike GetTypeInfo, this method does not clear info first; the class type information is
  // always returned.
  if (!info) return com::E_POINTER;
  class_info_->AddRef();
  *info = class_info_;
  return com::S_OK;
}

}  // namespace snaphook
