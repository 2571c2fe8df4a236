#pragma once
// The class factory of IEMenu1. It is made when the module loads and reads
// the class's name and description from the type library built into the
// module; nothing is shown or registered at load.

#include <string>

#include "platform/com/typelib.h"
#include "platform/com/unknown.h"

namespace snaphook::server {

class TIEMenu1Factory final : public com::IClassFactory {
public:
  TIEMenu1Factory();
  ~TIEMenu1Factory();
  TIEMenu1Factory(const TIEMenu1Factory&) = delete;
  TIEMenu1Factory& operator=(const TIEMenu1Factory&) = delete;

  // False when the type library lacks the class or its interface; Error() says why.
  bool Ready() const { return class_info_ != nullptr && interface_info_ != nullptr; }
  const std::string& Error() const { return error_; }

  com::ITypeLib* TypeLib() const { return library_; }
  const std::string& LibraryName() const { return library_name_; }
  const std::string& ClassName() const { return class_name_; }     // "IEMenu1"
  const std::string& Description() const { return description_; }  // "IEMenu1 Object"
  std::string ProgID() const { return library_name_ + "." + class_name_; }

  // The factory is a static object of the module: references do not own it.
  com::HRESULT QueryInterface(com::REFIID iid, void** object) override;
  com::ULONG AddRef() override { return 2; }
  com::ULONG Release() override { return 1; }
  com::HRESULT CreateInstance(com::IUnknown* outer, com::REFIID iid, void** object) override;
  com::HRESULT LockServer(int lock) override;

private:
  void ReadTypeInformation();

  com::ITypeLib* library_ = nullptr;
  com::ITypeInfo* class_info_ = nullptr;
  com::ITypeInfo* interface_info_ = nullptr;
  std::string library_name_;
  std::string class_name_;
  std::string description_;
  std::string error_;
};

// The module's one factory.
TIEMenu1Factory& Factory();

}  // namespace snaphook::server
