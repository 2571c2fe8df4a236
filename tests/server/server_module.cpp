#include "tests/server/server_module.h"

#include <dlfcn.h>

namespace snaphook::testing {

ServerModule::ServerModule(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return;
  }
  DllRegisterServer = reinterpret_cast<RegistrationFunction>(dlsym(handle_, "DllRegisterServer"));
  DllUnregisterServer = reinterpret_cast<RegistrationFunction>(dlsym(handle_, "DllUnregisterServer"));
  DllCanUnloadNow = reinterpret_cast<RegistrationFunction>(dlsym(handle_, "DllCanUnloadNow"));
  DllGetClassObject = reinterpret_cast<GetClassObjectFunction>(dlsym(handle_, "DllGetClassObject"));
}

// The module stays loaded until the process ends: a host may keep objects of
// it, and Qt keeps pointers into it once its dialog has run.
ServerModule::~ServerModule() = default;

com::HRESULT ServerModule::CreateObject(com::REFIID iid, void** object) {
  static constexpr com::CLSID kClass =
      com::MakeGuid(0x7B07583F, 0xB88E, 0x4E9E, {0x9B, 0xA5, 0x1D, 0xF6, 0xA3, 0x39, 0x32, 0x48});
  com::IClassFactory* factory = nullptr;
  com::HRESULT hr = DllGetClassObject(kClass, com::IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (com::FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, iid, object);
  factory->Release();
  return hr;
}

}  // namespace snaphook::testing
