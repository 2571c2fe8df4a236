#pragma once
// Snaphook.so loaded with dlopen, as a host loads it, with its four exports.

#include <string>

#include "platform/com/unknown.h"

namespace snaphook::testing {

class ServerModule {
public:
  using RegistrationFunction = com::HRESULT (*)();
  using GetClassObjectFunction = com::HRESULT (*)(com::REFCLSID, com::REFIID, void**);

  explicit ServerModule(const std::string& path = SNAPHOOK_SERVER_MODULE);
  ~ServerModule();
  ServerModule(const ServerModule&) = delete;
  ServerModule& operator=(const ServerModule&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }

  RegistrationFunction DllRegisterServer = nullptr;
  RegistrationFunction DllUnregisterServer = nullptr;
  RegistrationFunction DllCanUnloadNow = nullptr;
  GetClassObjectFunction DllGetClassObject = nullptr;

  // A new IEMenu1 object through the class factory, asked for `iid`; null on failure.
  template <typename Interface>
  Interface* Create(com::REFIID iid) {
    void* object = nullptr;
    return com::SUCCEEDED(CreateObject(iid, &object)) ? static_cast<Interface*>(object) : nullptr;
  }
  com::HRESULT CreateObject(com::REFIID iid, void** object);

private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace snaphook::testing
