// snaphook-reg: reads and changes the registry file from the command line.
//
//   snaphook-reg get    KEY NAME         prints the value (exit 1 when absent)
//   snaphook-reg set    KEY NAME VALUE   creates the key when needed
//   snaphook-reg delete KEY [NAME]       the value NAME, or the key with its subkeys
//   snaphook-reg export                  prints the whole registry
//
// KEY starts with its root key, in full or short: HKEY_CLASSES_ROOT (HKCR),
// HKEY_CURRENT_USER (HKCU), HKEY_LOCAL_MACHINE (HKLM), HKEY_USERS (HKU).
// NAME "@" is the key's default value. The file is $SNAPHOOK_REGISTRY, else
// the per-user default; --file FILE names another.

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/reg_store.h"
#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"

namespace {

using namespace snaphook::registry;

constexpr int kDone = 0;
constexpr int kNotFound = 1;
constexpr int kFailed = 2;

constexpr const char* kUsage =
    "usage: snaphook-reg [--file FILE] get KEY NAME\n"
    "       snaphook-reg [--file FILE] set KEY NAME VALUE\n"
    "       snaphook-reg [--file FILE] delete KEY [NAME]\n"
    "       snaphook-reg [--file FILE] export\n"
    "KEY begins with HKEY_CLASSES_ROOT (HKCR), HKEY_CURRENT_USER (HKCU),\n"
    "HKEY_LOCAL_MACHINE (HKLM) or HKEY_USERS (HKU); NAME @ is the default value.\n";

struct RootName {
  std::string_view full;
  std::string_view short_name;
  HKEY root;
};

constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY::HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", "HKCU", HKEY::HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY::HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", "HKU", HKEY::HKEY_USERS},
};

struct KeyArgument {
  HKEY root;
  std::string below;  // the path below the root key
};

std::optional<KeyArgument> ParseKeyArgument(std::string_view key) {
  const std::size_t slash = key.find('\\');
  const std::string_view root = key.substr(0, slash);
  for (const RootName& name : kRoots) {
    if (NamesEqual(root, name.full) || NamesEqual(root, name.short_name)) {
      return KeyArgument{name.root, slash == std::string_view::npos ? "" : std::string(key.substr(slash + 1))};
    }
  }
  return std::nullopt;
}

std::string ValueName(std::string_view name) { return name == "@" ? "" : std::string(name); }

int Get(TRegistry& registry, const KeyArgument& key, std::string_view name) {
  registry.SetRootKey(key.root);
  if (!registry.OpenKeyReadOnly(key.below) || !registry.ValueExists(ValueName(name))) return kNotFound;
  std::cout << registry.ReadString(ValueName(name)) << '\n';
  return kDone;
}

int Set(TRegistry& registry, const KeyArgument& key, std::string_view name, const std::string& value) {
  registry.SetRootKey(key.root);
  if (!registry.OpenKey(key.below, true)) {
    std::cerr << "snaphook-reg: cannot create key " << key.below << " in " << registry.FileName().string() << '\n';
    return kFailed;
  }
  registry.WriteString(ValueName(name), value);
  return kDone;
}

int Delete(TRegistry& registry, const KeyArgument& key, const std::optional<std::string_view>& name) {
  registry.SetRootKey(key.root);
  if (!name) return registry.DeleteKey(key.below) ? kDone : kNotFound;
  if (!registry.OpenKey(key.below, false)) return kNotFound;
  return registry.DeleteValue(ValueName(*name)) ? kDone : kNotFound;
}

int Run(std::vector<std::string> args) {
  TRegistry registry = args.size() >= 2 && args[0] == "--file" ? TRegistry(args[1]) : TRegistry();
  if (args.size() >= 2 && args[0] == "--file") args.erase(args.begin(), args.begin() + 2);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return kDone;
  }
  if (args.size() == 1 && args[0] == "export") {
    std::cout << FormatRegistryText(RegistryFile(registry.FileName()).Read());
    return kDone;
  }
  if (args.size() < 2) {
    std::cerr << kUsage;
    return kFailed;
  }
  const std::optional<KeyArgument> key = ParseKeyArgument(args[1]);
  if (!key) {
    std::cerr << "snaphook-reg: " << args[1] << " does not begin with a root key\n" << kUsage;
    return kFailed;
  }
  const std::string& command = args[0];
  if (command == "get" && args.size() == 3) return Get(registry, *key, args[2]);
  if (command == "set" && args.size() == 4) return Set(registry, *key, args[2], args[3]);
  if (command == "delete" && args.size() == 2) return Delete(registry, *key, std::nullopt);
  if (command == "delete" && args.size() == 3) return Delete(registry, *key, args[2]);
  std::cerr << kUsage;
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "snaphook-reg: " << error.what() << '\n';
    return kFailed;
  }
}
