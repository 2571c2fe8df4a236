/*
 * Checks type-library registration against a private registry file. Each test points
 * SNAPHOOK_REGISTRY at a file in its own scratch directory, registers the Greeter library, and
 * reads keys under HKEY_CLASSES_ROOT back through TRegistry. Registration is expected to write the
 * versioned library key with its name, flags, help folder and per-locale, per-system path, plus an
 * Interface key that points back at the library. Unregistering must remove only what this library
 * wrote, and a registry file that cannot be created must give TYPE_E_REGISTRYACCESS.
 */
#include "platform/com/typelib_registration.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/registry.h"
#include "tests/platform/com/greeter/greeter_object.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::com::testing {
namespace {

using registry::HKEY;
using registry::TRegistry;

// Points this process's registry at a scratch file for one test.
class ScratchRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    // scratch_ is a fixture member, so every test gets its own directory and its own registry
    // file.
    file_ = scratch_ / "registry.reg";
    ::setenv("SNAPHOOK_REGISTRY", file_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("SNAPHOOK_REGISTRY"); }

  std::string Read(const std::string& key, const std::string& name = "") {
    TRegistry reg(file_);
    reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
    // "<missing>" tells an absent key apart from a key whose value is empty.
    if (!reg.OpenKeyReadOnly(key)) return "<missing>";
    return reg.ReadString(name);
  }
  bool Exists(const std::string& key) {
    TRegistry reg(file_);
    reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
    return reg.KeyExists(key);
  }

  snaphook::testing::ScratchDir scratch_;
  std::filesystem::path file_;
};

const std::string kLibKey = "TypeLib\\{5E2C1A40-7B1D-4C3E-9F00-1A2B3C4D5E6F}";
const std::string kInterfaceKey = "Interface\\{0F6E9A11-22B3-4C44-8D55-66E7F8091A2B}";

TEST_F(ScratchRegistry, RegisterWritesLibraryAndInterfaceKeys) {
  ITypeLib* library = LoadGreeterTypeLib();
  ASSERT_EQ(RegisterTypeLib(library, "/opt/com test/libcomtest.so", "/opt/com test"), S_OK);
  // The version key is built from the library's major and minor numbers, 1 and 2.
  const std::string version = kLibKey + "\\1.2";
  const std::string system = SysKindKeyName(static_cast<SYSKIND>(NativeSysKind()));
  EXPECT_EQ(Read(version), "ComTest Library");
  EXPECT_EQ(Read(version + "\\FLAGS"), "0");
  EXPECT_EQ(Read(version + "\\HELPDIR"), "/opt/com test");
  // The library path sits below the locale 409 and the native system kind, so other locales and
  // systems get separate keys.
  EXPECT_EQ(Read(version + "\\409\\" + system), "/opt/com test/libcomtest.so");
  EXPECT_EQ(Read(kInterfaceKey), "IGreeter");
  EXPECT_EQ(Read(kInterfaceKey + "\\TypeLib"), "{5E2C1A40-7B1D-4C3E-9F00-1A2B3C4D5E6F}");
  EXPECT_EQ(Read(kInterfaceKey + "\\TypeLib", "Version"), "1.2");
  library->Release();
}

TEST_F(ScratchRegistry, UnregisterRemovesOnlyThisLibrary) {
  ITypeLib* library = LoadGreeterTypeLib();
  ASSERT_EQ(RegisterTypeLib(library, "/opt/libcomtest.so", ""), S_OK);
  library->Release();
  {
    // Another library's interface and an unrelated key stay.
    TRegistry reg(file_);
    reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey("Interface\\{11111111-2222-3333-4444-555555555555}\\TypeLib", true));
    reg.WriteString("", "{99999999-2222-3333-4444-555555555555}");
    reg.WriteString("Version", "1.2");
  }
  const SYSKIND system = static_cast<SYSKIND>(NativeSysKind());
  // The libid, version 1.2, locale 0x409 and system kind must all match what RegisterTypeLib
  // wrote.
  ASSERT_EQ(UnRegisterTypeLib(kComTestLibId, 1, 2, 0x409, system), S_OK);
  EXPECT_FALSE(Exists(kLibKey));
  EXPECT_FALSE(Exists(kInterfaceKey));
  EXPECT_TRUE(Exists("Interface\\{11111111-2222-3333-4444-555555555555}"));
  // Once the keys are gone, a second unregister has nothing to remove and reports
  // TYPE_E_REGISTRYACCESS.
  EXPECT_EQ(UnRegisterTypeLib(kComTestLibId, 1, 2, 0x409, system), TYPE_E_REGISTRYACCESS);
}

TEST_F(ScratchRegistry, UnregisterKeepsOtherLocalesAndSystems) {
  ITypeLib* library = LoadGreeterTypeLib();
  ASSERT_EQ(RegisterTypeLib(library, "/opt/libcomtest.so", ""), S_OK);
  library->Release();
  {
    TRegistry reg(file_);
    reg.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(kLibKey + "\\1.2\\0\\win32", true));
    reg.WriteString("", "/opt/other.so");
  }
  ASSERT_EQ(UnRegisterTypeLib(kComTestLibId, 1, 2, 0x409, static_cast<SYSKIND>(NativeSysKind())), S_OK);
  EXPECT_FALSE(Exists(kLibKey + "\\1.2\\409"));
  EXPECT_EQ(Read(kLibKey + "\\1.2\\0\\win32"), "/opt/other.so");
  // A locale and system entry of the same version is left, and the Interface key survives with it.
  EXPECT_TRUE(Exists(kInterfaceKey));
}

TEST_F(ScratchRegistry, UnwritableRegistryIsReported) {
  // A registry file below a plain file can never be created.
  auto blocker = scratch_.WriteFile("not-a-folder", "");
  ::setenv("SNAPHOOK_REGISTRY", (blocker / "registry.reg").c_str(), 1);
  ITypeLib* library = LoadGreeterTypeLib();
  EXPECT_EQ(RegisterTypeLib(library, "/opt/libcomtest.so", ""), TYPE_E_REGISTRYACCESS);
  library->Release();
}

}  // namespace
}  // namespace snaphook::com::testing
