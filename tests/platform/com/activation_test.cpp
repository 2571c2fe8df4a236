/*
 * Exercises the in-process COM activation layer against a registry file named by the
 * SNAPHOOK_REGISTRY environment variable. SetUp writes a ProgID and an Apartment InprocServer32
 * entry for the greeter test server. The tests resolve the ProgID, create the object, call it
 * late-bound through IDispatch, and watch CoFreeUnusedLibraries unload the server module once no
 * object or lock holds it. The failure cases check that each kind of bad registration maps to its
 * platform HRESULT and that the out pointer is cleared.
 */
#include "platform/com/activation.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/bstr.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/greeter/greeter_object.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::com::testing {
namespace {

using registry::HKEY;
using registry::TRegistry;

const std::string kClsidText = "{A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF}";
// Registered with the real test server below, yet creating it is expected to give
// CLASS_E_CLASSNOTAVAILABLE.
constexpr CLSID kRefusedClsid = MakeGuid(0x0BADC0DE, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8});

// RTLD_NOLOAD only finds a library already in the process and never loads one, so the check does
// not change what is loaded. The reference taken by the lookup is dropped straight away.
bool ModuleLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

class ActivationTest : public ::testing::Test {
protected:
  void SetUp() override {
    file_ = scratch_ / "registry.reg";
    ::setenv("SNAPHOOK_REGISTRY", file_.c_str(), 1);
    Write("ComTest.Greeter\\Clsid", "", kClsidText);
    Write("CLSID\\" + kClsidText + "\\InprocServer32", "", SNAPHOOK_COM_TEST_SERVER);
    Write("CLSID\\" + kClsidText + "\\InprocServer32", "ThreadingModel", "Apartment");
  }
  void TearDown() override {
    // Lets any server module with no live objects or locks unload before the next test counts
    // modules.
    CoFreeUnusedLibraries();
    ::unsetenv("SNAPHOOK_REGISTRY");
  }

  // Each call opens the file anew under HKEY_CLASSES_ROOT, creating the key when it is missing
  // (OpenKey's second argument), and writes one string value. An empty name sets the key's default
  // value.
  void Write(const std::string& key, const std::string& name, const std::string& value) {
    TRegistry reg(file_);
    reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, value);
  }

  snaphook::testing::ScratchDir scratch_;
  std::filesystem::path file_;
};

TEST_F(ActivationTest, CreatesByProgIdAndCallsLateBound) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // A repeat call on the same thread gives S_FALSE and still needs its own CoUninitialize, which
  // is why there are two at the end.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"ComTest.Greeter", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Greeter);
  EXPECT_EQ(CLSIDFromProgID(u"comtest.greeter", &clsid), S_OK);  // key names ignore case

  IDispatch* object = nullptr;
  // CLSCTX_ALL includes the in-process server, which is the only kind registered for this class.
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
  ASSERT_NE(object, nullptr);
  std::u16string name = u"Greet";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = BstrFromUtf8("module");
  // The fields are the argument array, no named-argument ids, one argument and zero named
  // arguments.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(Utf8FromBstr(result.bstrVal), "Hello, module");
  VariantClear(&result);
  VariantClear(&arg);

  // The module stays while an object lives, and goes once nothing is left.
  EXPECT_EQ(LoadedServerModuleCount(), 1u);
  // The object is still alive, so this pass must leave the module mapped.
  CoFreeUnusedLibraries();
  // The loader itself still has the library, not just the runtime's own count.
  EXPECT_TRUE(ModuleLoaded(SNAPHOOK_COM_TEST_SERVER));
  object->Release();
  CoFreeUnusedLibraries();
  // With the last object released, the same call now unloads the module.
  EXPECT_EQ(LoadedServerModuleCount(), 0u);
  EXPECT_FALSE(ModuleLoaded(SNAPHOOK_COM_TEST_SERVER));
  CoUninitialize();
  CoUninitialize();
  // Both CoInitialize calls have now been matched.
  EXPECT_FALSE(IsApartmentThread());
}

TEST_F(ActivationTest, ServerLockKeepsTheModule) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_Greeter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  // The lock alone holds the module with no object alive. It can only unload after LockServer(0)
  // and after the factory itself is released.
  factory->LockServer(1);
  CoFreeUnusedLibraries();
  EXPECT_EQ(LoadedServerModuleCount(), 1u);
  factory->LockServer(0);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(LoadedServerModuleCount(), 0u);
}

TEST_F(ActivationTest, FailuresGiveThePlatformCodes) {
  // One faulty entry per failure kind: a ProgID whose Clsid is not a GUID, a server path that does
  // not exist, a library that loads but gives CO_E_ERRORINDLL (the COM runtime itself), a class
  // key with no InprocServer32, and a real server for a class it refuses.
  Write("ComTest.Broken\\Clsid", "", "not a guid");
  Write("CLSID\\{11111111-0000-0000-0000-000000000001}\\InprocServer32", "",
        (scratch_ / "no-such-module.so").string());
  Write("CLSID\\{11111111-0000-0000-0000-000000000002}\\InprocServer32", "", SNAPHOOK_COM_RUNTIME);
  Write("CLSID\\{11111111-0000-0000-0000-000000000003}", "", "registered without a server");
  Write("CLSID\\" + FormatGuid(kRefusedClsid) + "\\InprocServer32", "", SNAPHOOK_COM_TEST_SERVER);

  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"ComTest.Missing", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"ComTest.Broken", &clsid), CO_E_CLASSSTRING);
  // A name that spells an existing key path still gives CO_E_CLASSSTRING.
  EXPECT_EQ(CLSIDFromProgID(u"ComTest.Greeter\\Clsid", &clsid), CO_E_CLASSSTRING);
  // An empty ProgID is reported as a bad argument, not as an unknown class.
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), E_INVALIDARG);

  struct Case {
    const char* clsid;
    DWORD context;
    HRESULT expected;
  };
  // The ...0000 CLSID has no key at all. The local-server request for the greeter fails because
  // only InprocServer32 is registered for it.
  const Case cases[] = {
      {"{11111111-0000-0000-0000-000000000000}", CLSCTX_ALL, REGDB_E_CLASSNOTREG},
      {"{11111111-0000-0000-0000-000000000003}", CLSCTX_ALL, REGDB_E_CLASSNOTREG},
      {"{11111111-0000-0000-0000-000000000001}", CLSCTX_ALL, CO_E_DLLNOTFOUND},
      {"{11111111-0000-0000-0000-000000000002}", CLSCTX_ALL, CO_E_ERRORINDLL},
      {kClsidText.c_str(), CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"{0BADC0DE-0000-0000-0102-030405060708}", CLSCTX_ALL, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    // Starts non-null, so the check below proves that every failure writes nullptr to the out
    // pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(*ParseGuid(c.clsid), nullptr, c.context, IID_IUnknown, &object), c.expected)
        << c.clsid;
    EXPECT_EQ(object, nullptr);
  }
}

TEST_F(ActivationTest, UnreadableRegistryIsReported) {
  // The section header has no closing bracket, so the file cannot be parsed.
  std::filesystem::path bad = scratch_.WriteFile("bad.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\x\n");
  ::setenv("SNAPHOOK_REGISTRY", bad.c_str(), 1);
  CLSID clsid;
  // Both ProgID lookup and creation report the unreadable file, rather than treating the class as
  // unregistered.
  EXPECT_EQ(CLSIDFromProgID(u"ComTest.Greeter", &clsid), REGDB_E_READREGDB);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_READREGDB);
}

TEST(ModulePaths, ShortNamesAndModuleFileNames) {
  // The path comes back unchanged, spaces included.
  EXPECT_EQ(GetShortPathName("/opt/Program Files/snaphook.so"), "/opt/Program Files/snaphook.so");
  const auto runtime = std::filesystem::canonical(SNAPHOOK_COM_RUNTIME);
  // An address inside the runtime maps back to the runtime library's file. Both sides go through
  // canonical, so links and relative parts do not affect the comparison.
  EXPECT_EQ(std::filesystem::canonical(ModuleFileNameOf(reinterpret_cast<const void*>(&CoCreateInstance))),
            runtime);
}

}  // namespace
}  // namespace snaphook::com::testing
