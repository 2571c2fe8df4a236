// Self-registration of Snaphook.so: what DllRegisterServer writes to the
// registry file and what DllUnregisterServer takes away again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/registry/registry.h"
#include "tests/server/server_module.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using namespace com;
using registry::HKEY;
using registry::TRegistry;
using testing::ScratchDir;
using testing::ServerModule;

// Every key below a root with its values: "" names the default value.
using Values = std::map<std::string, std::string>;
using KeyDump = std::map<std::string, Values>;

// Walks depth-first and records every key, even one without values, so empty parent keys appear in
// the dump. Paths join with a backslash from the root: "" gives "CLSID", then "CLSID\\{...}". A
// failed ASSERT returns only from this call.
void DumpKey(TRegistry& reg, const std::string& path, KeyDump& dump) {
  ASSERT_TRUE(reg.OpenKeyReadOnly(path)) << path;
  Values& values = dump[path];
  for (const std::string& name : reg.GetValueNames()) values[name] = reg.ReadString(name);
  for (const std::string& sub : reg.GetKeyNames()) DumpKey(reg, path.empty() ? sub : path + "\\" + sub, dump);
}

KeyDump Dump(HKEY root) {
  TRegistry reg;
  reg.SetRootKey(root);
  KeyDump dump;
  DumpKey(reg, "", dump);
  // Dropping the root's own entry makes an empty registry give an empty dump.
  dump.erase("");
  return dump;
}

const std::string kClassKey = "CLSID\\{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}";
const std::string kLibKey = "TypeLib\\{BFB17186-004A-40FF-A636-C3DEA29B7B4A}";
const std::string kInterfaceKey = "Interface\\{21121AA2-2F54-49A6-8E55-51905F8477F5}";
// The subkey name follows pointer size: 8-byte pointers give "win64".
const std::string kSystem = sizeof(void*) == 8 ? "win64" : "win32";

// The help folder is the module's parent: "/opt/x/Snaphook.so" gives "/opt/x". The empty "CLSID",
// "TypeLib" and "Interface" entries appear because DumpKey records every key.
KeyDump ExpectedRegistration(const std::string& module_path) {
  const std::string folder = std::filesystem::path(module_path).parent_path().string();
  return {
      {"CLSID", {}},
      {kClassKey, {{"", "IEMenu1 Object"}}},
      {kClassKey + "\\InprocServer32", {{"", module_path}, {"ThreadingModel", "Apartment"}}},
      {kClassKey + "\\ProgID", {{"", "Snaphook.IEMenu1"}}},
      {kClassKey + "\\Version", {{"", "1.0"}}},
      {kClassKey + "\\TypeLib", {{"", "{BFB17186-004A-40FF-A636-C3DEA29B7B4A}"}}},
      {"Snaphook.IEMenu1", {{"", "IEMenu1 Object"}}},
      {"Snaphook.IEMenu1\\Clsid", {{"", "{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}"}}},
      {"TypeLib", {}},
      {kLibKey, {}},
      {kLibKey + "\\1.0", {{"", "Snaphook Library"}}},
      {kLibKey + "\\1.0\\FLAGS", {{"", "0"}}},
      {kLibKey + "\\1.0\\HELPDIR", {{"", folder}}},
      {kLibKey + "\\1.0\\409", {}},
      {kLibKey + "\\1.0\\409\\" + kSystem, {{"", module_path}}},
      {"Interface", {}},
      {kInterfaceKey, {{"", "IIEMenu1"}}},
      {kInterfaceKey + "\\TypeLib", {{"", "{BFB17186-004A-40FF-A636-C3DEA29B7B4A}"}, {"Version", "1.0"}}},
  };
}

class RegistrationTest : public ::testing::Test {
protected:
  // Each test gets its own registry file in its own scratch folder.
  void SetUp() override { setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1); }
  void TearDown() override { unsetenv("SNAPHOOK_REGISTRY"); }

  // Opens with create set to true, so missing keys along the path are made; a failed ASSERT leaves
  // only Write.
  static void Write(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
    TRegistry reg;
    reg.SetRootKey(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, value);
  }

  ScratchDir dir_;
};

TEST_F(RegistrationTest, WritesExactlyTheClassAndTypeLibraryEntries) {
  ServerModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  ASSERT_EQ(module.DllRegisterServer(), S_OK);
  // Exact equality means nothing beyond the expected keys may appear, and the other two roots stay
  // empty.
  EXPECT_EQ(Dump(HKEY::HKEY_CLASSES_ROOT), ExpectedRegistration(SNAPHOOK_SERVER_MODULE));
  EXPECT_TRUE(Dump(HKEY::HKEY_LOCAL_MACHINE).empty());
  EXPECT_TRUE(Dump(HKEY::HKEY_CURRENT_USER).empty());
  // Registering again changes nothing.
  ASSERT_EQ(module.DllRegisterServer(), S_OK);
  // A second registration must leave the registry identical to the first.
  EXPECT_EQ(Dump(HKEY::HKEY_CLASSES_ROOT), ExpectedRegistration(SNAPHOOK_SERVER_MODULE));
}

TEST_F(RegistrationTest, UnregisteringRemovesEverythingRegistrationWrote) {
  // A registry with the usual parent keys, another class and the album
  // library's root, none of which may be touched.
  Write(HKEY::HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "",
        "/usr/lib/other.so");
  Write(HKEY::HKEY_CLASSES_ROOT, "TypeLib\\{00000000-1111-2222-3333-555555555555}\\1.0", "", "Other Library");
  Write(HKEY::HKEY_CLASSES_ROOT, "Interface\\{00000000-1111-2222-3333-666666666666}", "", "IOther");
  Write(HKEY::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek", "path_id",
        "/photos/");
  // These snapshots are what unregistering must restore exactly.
  const KeyDump classes_before = Dump(HKEY::HKEY_CLASSES_ROOT);
  const KeyDump machine_before = Dump(HKEY::HKEY_LOCAL_MACHINE);

  ServerModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  ASSERT_EQ(module.DllRegisterServer(), S_OK);
  // This confirms that registration wrote something, so the equality checks below are not vacuous.
  ASSERT_NE(Dump(HKEY::HKEY_CLASSES_ROOT), classes_before);
  ASSERT_EQ(module.DllUnregisterServer(), S_OK);
  // The shared parent keys hold other entries and must survive; only this server's keys may go.
  EXPECT_EQ(Dump(HKEY::HKEY_CLASSES_ROOT), classes_before);
  EXPECT_EQ(Dump(HKEY::HKEY_LOCAL_MACHINE), machine_before);
  // Nothing left to remove is not an error.
  EXPECT_EQ(module.DllUnregisterServer(), S_OK);
  // A second unregistration changes nothing either.
  EXPECT_EQ(Dump(HKEY::HKEY_CLASSES_ROOT), classes_before);
}

TEST_F(RegistrationTest, ModuleInAFolderWithSpacesIsRegisteredUnderItsPath) {
  // Linux has no short names: the path is registered as it is.
  const std::filesystem::path folder = dir_ / "Program Files" / "Snap hook";
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "Snaphook.so";
  std::filesystem::copy_file(SNAPHOOK_SERVER_MODULE, copy);
  ServerModule module(copy.string());
  ASSERT_TRUE(module.Loaded()) << module.Error();
  ASSERT_EQ(module.DllRegisterServer(), S_OK);
  const KeyDump dump = Dump(HKEY::HKEY_CLASSES_ROOT);
  // The path with spaces is stored unchanged, both as the server path and as the type library
  // path.
  EXPECT_EQ(dump.at(kClassKey + "\\InprocServer32").at(""), copy.string());
  EXPECT_EQ(dump.at(kLibKey + "\\1.0\\409\\" + kSystem).at(""), copy.string());
  EXPECT_EQ(dump, ExpectedRegistration(copy.string()));
}

TEST_F(RegistrationTest, RegistryThatCannotBeWrittenFailsWithEFail) {
  // A plain file where a folder is expected makes the registry path impossible to create.
  dir_.WriteFile("not-a-folder", "");
  setenv("SNAPHOOK_REGISTRY", (dir_ / "not-a-folder" / "registry.reg").c_str(), 1);
  ServerModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  EXPECT_EQ(module.DllRegisterServer(), E_FAIL);
  // Unregistering with nothing registered still succeeds.
  EXPECT_EQ(module.DllUnregisterServer(), S_OK);
}

TEST_F(RegistrationTest, DamagedRegistryFileIsLeftAloneAndFails) {
  // The key line has no closing bracket, so the file cannot be parsed.
  const auto file =
      dir_.WriteFile("registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\X\r\n");
  const std::string before = ScratchDir::ReadFile(file);
  ServerModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  EXPECT_EQ(module.DllRegisterServer(), E_FAIL);
  // A failed registration must leave the damaged file byte for byte as it was.
  EXPECT_EQ(ScratchDir::ReadFile(file), before);
}

}  // namespace
}  // namespace snaphook
