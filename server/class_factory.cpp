/*
 * Holds the module's single IEMenu1 factory, built while the module loads. Its constructor loads
 * the embedded type library and looks up the class and interface type information, and
 * CreateInstance hands both to each new TIEMenu1. Ready() gates creation, so a library lacking
 * either entry gives E_UNEXPECTED instead of an object. The destructor releases whatever the
 * lookup obtained.
 */
#include "server/class_factory.h"

#include <new>

#include "SnaphookTypeLib.h"
#include "platform/com/bstr.h"
#include "server/iecontext1.h"
#include "server/server_state.h"

namespace snaphook::server {
namespace {

std::string Utf8Of(com::TBstr& text) { return text.Utf8(); }

// Made while the module loads, as the platform's factory list is.
TIEMenu1Factory factory;

}  // namespace

TIEMenu1Factory& Factory() { return factory; }

TIEMenu1Factory::TIEMenu1Factory() { ReadTypeInformation(); }

TIEMenu1Factory::~TIEMenu1Factory() {
  if (interface_info_) interface_info_->Release();
  if (class_info_) class_info_->Release();
  if (library_) library_->Release();
}

void TIEMenu1Factory::ReadTypeInformation() {
  // The error is set first and cleared only at the very end, so every early return leaves it
  // describing the failure.
  error_ = "Type information missing for class IEMenu1";
  if (com::FAILED(com::LoadTypeLibFromMemory(snaphook::embedded::SnaphookTypeLib(), &library_))) {
    library_ = nullptr;
    return;
  }
  com::TBstr name;
  // Index -1 asks for the library's own documentation; its name becomes the first part of the
  // ProgID.
  library_->GetDocumentation(-1, name.Out(), nullptr, nullptr, nullptr);
  library_name_ = Utf8Of(name);
  if (com::FAILED(library_->GetTypeInfoOfGuid(CLSID_IEMenu1, &class_info_))) class_info_ = nullptr;
  if (com::FAILED(library_->GetTypeInfoOfGuid(IID_IIEMenu1, &interface_info_))) interface_info_ = nullptr;
  // Name and description are read only when both type informations were found; otherwise they stay
  // empty.
  if (!Ready()) return;
  com::TBstr class_name;
  com::TBstr description;
  class_info_->GetDocumentation(com::MEMBERID_NIL, class_name.Out(), description.Out(), nullptr, nullptr);
  class_name_ = Utf8Of(class_name);
  description_ = Utf8Of(description);
  error_.clear();
}

com::HRESULT TIEMenu1Factory::QueryInterface(com::REFIID iid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  if (iid != com::IID_IUnknown && iid != com::IID_IClassFactory) return com::E_NOINTERFACE;
  *object = static_cast<com::IClassFactory*>(this);
  return com::S_OK;
}

com::HRESULT TIEMenu1Factory::CreateInstance(com::IUnknown* outer, com::REFIID iid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  // Aggregation is refused: any outer unknown fails before an object is made.
  if (outer) return com::CLASS_E_NOAGGREGATION;
  if (!Ready()) return com::E_UNEXPECTED;
  // The new object starts with one reference, QueryInterface adds the caller's, and the Release
  // below drops the initial one. On success the caller holds the only reference; on failure the
  // object deletes itself.
  auto* menu = new (std::nothrow) TIEMenu1(interface_info_, class_info_);
  if (!menu) return com::E_OUTOFMEMORY;
  const com::HRESULT hr = menu->QueryInterface(iid, object);
  menu->Release();
  return hr;
}

com::HRESULT TIEMenu1Factory::LockServer(int lock) {
  // Any nonzero value counts as a lock.
  server::LockServer(lock != 0);
  return com::S_OK;
}

}  // namespace snaphook::server
