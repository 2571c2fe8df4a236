// The class object and unload rules of Snaphook.so, through its exports.

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/typelib.h"
#include "server/iecontext1.h"
#include "tests/server/server_module.h"

namespace snaphook {
namespace {

using namespace com;
using testing::ServerModule;

// The two class ids differ only in their last byte, so the server has to compare the whole GUID.
constexpr CLSID kIEMenu1 =
    MakeGuid(0x7B07583F, 0xB88E, 0x4E9E, {0x9B, 0xA5, 0x1D, 0xF6, 0xA3, 0x39, 0x32, 0x48});
constexpr CLSID kOtherClass =
    MakeGuid(0x7B07583F, 0xB88E, 0x4E9E, {0x9B, 0xA5, 0x1D, 0xF6, 0xA3, 0x39, 0x32, 0x49});

TEST(ServerExportsTest, ClassObjectOnlyForTheServersClass) {
  ServerModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  // A non-null sentinel shows whether the out pointer is cleared on failure.
  void* object = &module;  // must be cleared on failure
  EXPECT_EQ(module.DllGetClassObject(kOtherClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);

  object = &module;
  // The right class with an interface other than IClassFactory or IUnknown is refused.
  EXPECT_EQ(module.DllGetClassObject(kIEMenu1, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  // Both interfaces are accepted for the class object, and each returned reference is released.
  for (const IID& iid : {IID_IClassFactory, IID_IUnknown}) {
    object = nullptr;
    ASSERT_EQ(module.DllGetClassObject(kIEMenu1, iid, &object), S_OK);
    ASSERT_NE(object, nullptr);
    static_cast<IUnknown*>(object)->Release();
  }
}

TEST(ServerExportsTest, CreatedObjectsAnswerForTheirInterfaces) {
  ServerModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  IClassFactory* factory = nullptr;
  ASSERT_EQ(module.DllGetClassObject(kIEMenu1, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  void* object = nullptr;
  // A non-null outer unknown asks for aggregation, which is refused.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  // An interface the object lacks gives E_NOINTERFACE and a cleared pointer.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITypeLib, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // The factory reference is still held here, so holding a class object does not stop unloading;
  // only live objects and locks count.
  ASSERT_EQ(module.DllCanUnloadNow(), S_OK) << "a refused object must not stay counted";

  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &object), S_OK);
  auto* menu = static_cast<IDispatch*>(object);
  // Each successful QueryInterface adds a reference that must be released.
  for (const IID& iid : {IID_IUnknown, IID_ISupportErrorInfo}) {
    void* other = nullptr;
    ASSERT_EQ(menu->QueryInterface(iid, &other), S_OK);
    static_cast<IUnknown*>(other)->Release();
  }
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(menu->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  constexpr IID kIIEMenu1 =
      MakeGuid(0x21121AA2, 0x2F54, 0x49A6, {0x8E, 0x55, 0x51, 0x90, 0x5F, 0x84, 0x77, 0xF5});
  // Error information is claimed only for the method interface; any other IID gives S_FALSE.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(kIIEMenu1), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
  support->Release();
  IProvideClassInfo* class_info = nullptr;
  ASSERT_EQ(menu->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&class_info)), S_OK);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(class_info->GetClassInfo(&info), S_OK);
  TBstr name;
  TBstr doc;
  // MEMBERID_NIL asks for the documentation of the class itself, not of a member.
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Out(), doc.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Utf8(), "IEMenu1");
  EXPECT_EQ(doc.Utf8(), "IEMenu1 Object");
  info->Release();
  class_info->Release();
  menu->Release();
  factory->Release();
}

TEST(ServerExportsTest, CanUnloadOnlyWithoutObjectsAndLocks) {
  ServerModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  EXPECT_EQ(module.DllCanUnloadNow(), S_OK);

  // Each created object counts on its own, so unloading waits for both.
  IUnknown* first = module.Create<IUnknown>(IID_IUnknown);
  IUnknown* second = module.Create<IUnknown>(IID_IUnknown);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
  // A balanced AddRef and Release leave first alive; the second Release ends it.
  first->AddRef();
  first->Release();
  first->Release();
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE) << "one object is still alive";
  second->Release();
  EXPECT_EQ(module.DllCanUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(module.DllGetClassObject(kIEMenu1, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // Locks are counted: two LockServer(1) calls need two unlocks before S_OK.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE) << "one lock is still held";
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
  // An unlock too many must not hide the next lock.
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
  // Leaves the lock count at zero before the factory goes.
  EXPECT_EQ(factory->LockServer(0), S_OK);
  factory->Release();
}

}  // namespace
}  // namespace snaphook
