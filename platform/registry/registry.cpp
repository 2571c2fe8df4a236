/*
 * Implements TRegistry on top of RegistryFile. Each call maps the root key to a Hive and splits
 * the key path. It then either reads the file afresh or changes it through Modify under the file
 * lock. OpenKey records the opened key's hive and levels, and the value methods look that key up
 * again in every fresh read. A key deleted by another process therefore reads as having no values.
 * The bool methods report write failures as false, while WriteString raises them.
 */
#include "platform/registry/registry.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include "platform/registry/reg_document.h"
#include "platform/registry/reg_store.h"

namespace snaphook::registry {
namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one both give an empty string.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path HomeFolder() {
  const std::string home = Environment("HOME");
  if (!home.empty()) return home;
  // With HOME unset or empty, the password entry for the real user id is used, and "." when that
  // fails too.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return ".";
}

// HKEY values are consecutive from HKEY_CLASSES_ROOT, in the order of Hive.
std::optional<Hive> HiveOf(HKEY root) {
  // The subtraction is unsigned: HKEY_LOCAL_MACHINE gives 0x80000002 - 0x80000000 = 2, and any
  // value below HKEY_CLASSES_ROOT wraps to a very large index that the check below refuses.
  const uint32_t index = static_cast<uint32_t>(root) - static_cast<uint32_t>(HKEY::HKEY_CLASSES_ROOT);
  if (index >= kHiveCount) return std::nullopt;
  return static_cast<Hive>(index);
}

std::string JoinLevels(const KeyPath& levels) {
  std::string joined;
  for (const std::string& level : levels) {
    // Joins levels with single backslashes and no leading one, so {"Software", "Vendor"} gives
    // "Software\Vendor" and no levels give "".
    if (!joined.empty()) joined += '\\';
    joined += level;
  }
  return joined;
}

[[noreturn]] void RaiseSetDataFailed(const std::string& name, const std::string& why) {
  throw ERegistryException("Failed to set data for '" + name + "': " + why);
}

}  // namespace

ERegistryFileError::ERegistryFileError(const std::string& file, int line, const std::string& problem)
    : toolkit::Exception(file + ":" + std::to_string(line) + ": " + problem), file_(file), line_(line) {}

fs::path DefaultRegistryFile() {
  const std::string chosen = Environment("SNAPHOOK_REGISTRY");
  if (!chosen.empty()) return chosen;
  // Relative values are invalid by the base-directory rules and are ignored.
  const std::string config = Environment("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it is absolute; otherwise the home folder's .config is used.
  const fs::path config_home = !config.empty() && config.front() == '/' ? fs::path(config) : HomeFolder() / ".config";
  return config_home / "snaphook" / "registry.reg";
}

TRegistry::TRegistry(fs::path file) : file_(std::move(file)) {}

void TRegistry::SetRootKey(HKEY root) {
  // Setting the same root keeps the open key; any other root closes it.
  if (root == root_) return;
  root_ = root;
  CloseKey();
}

bool TRegistry::OpenKey(const std::string& key, bool can_create) {
  const std::optional<Hive> hive = HiveOf(root_);
  const std::optional<KeyPath> levels = SplitKeyPath(key);
  if (!hive || !levels) return false;
  const RegistryFile store(file_);
  // An existing key is opened after a plain read, so no lock file, folder or write is needed.
  if (!store.Read().FindKey(*hive, *levels)) {
    if (!can_create) return false;
    try {
      // The lambda returns whether CreateKey made anything, so if another process created the key
      // after the read, Modify writes nothing.
      store.Modify([&](RegDocument& document) {
        bool created = false;
        document.CreateKey(*hive, *levels, created);
        return created;
      });
    } catch (const ERegistryException&) {
      return false;
    }
  }
  open_ = true;
  read_only_ = false;
  open_root_ = root_;
  open_levels_ = *levels;
  current_ = JoinLevels(*levels);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  // Opens without creating, then marks the key read-only so that WriteString and DeleteValue
  // refuse it.
  if (!OpenKey(key, false)) return false;
  read_only_ = true;
  return true;
}

bool TRegistry::KeyExists(const std::string& key) {
  const std::optional<Hive> hive = HiveOf(root_);
  const std::optional<KeyPath> levels = SplitKeyPath(key);
  return hive && levels && RegistryFile(file_).Read().FindKey(*hive, *levels) != nullptr;
}

void TRegistry::CloseKey() {
  open_ = false;
  read_only_ = false;
  open_levels_.clear();
  current_.clear();
}

bool TRegistry::ValueExists(const std::string& name) {
  if (!open_) return false;
  const RegDocument document = RegistryFile(file_).Read();
  // HiveOf(open_root_) has a value here because open_ is set only after OpenKey found a hive for
  // that same root.
  const RegKey* key = document.FindKey(*HiveOf(open_root_), open_levels_);
  return key && key->FindValue(name);
}

std::string TRegistry::ReadString(const std::string& name) {
  if (!open_) return "";
  const RegDocument document = RegistryFile(file_).Read();
  const RegKey* key = document.FindKey(*HiveOf(open_root_), open_levels_);
  const RegValue* value = key ? key->FindValue(name) : nullptr;
  if (!value) return "";
  // A dword or hex value is refused rather than returned as its stored text.
  if (value->type != ValueType::String) throw ERegistryException("Invalid data type for '" + name + "'");
  return value->data;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (!open_) RaiseSetDataFailed(name, "no key is open");
  if (read_only_) RaiseSetDataFailed(name, "the key is open read-only");
  if (!StorableText(name) || !StorableText(value)) {
    RaiseSetDataFailed(name, "line breaks and NUL characters cannot be stored");
  }
  const Hive hive = *HiveOf(open_root_);
  RegistryFile(file_).Modify([&](RegDocument& document) {
    RegKey* key = document.FindKey(hive, open_levels_);
    // The key may have been deleted by another process since OpenKey; throwing leaves Modify
    // before anything is written.
    if (!key) RaiseSetDataFailed(name, "the key " + current_ + " no longer exists");
    const RegValue* old = key->FindValue(name);
    // An unchanged string returns false, so the file is not rewritten.
    if (old && old->type == ValueType::String && old->data == value) return false;
    key->SetValue(RegValue{name, ValueType::String, value});
    return true;
  });
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!open_ || read_only_) return false;
  const Hive hive = *HiveOf(open_root_);
  try {
    return RegistryFile(file_).Modify([&](RegDocument& document) {
      RegKey* key = document.FindKey(hive, open_levels_);
      // False when the key or value is gone, and Modify then writes nothing.
      return key && key->RemoveValue(name);
    });
  } catch (const ERegistryException&) {
    return false;
  }
}

std::vector<std::string> TRegistry::GetValueNames() {
  std::vector<std::string> names;
  if (!open_) return names;
  const RegDocument document = RegistryFile(file_).Read();
  if (const RegKey* key = document.FindKey(*HiveOf(open_root_), open_levels_)) {
    // Names come in stored order, and the default value appears as an empty name.
    for (const RegValue& value : key->values) names.push_back(value.name);
  }
  return names;
}

std::vector<std::string> TRegistry::GetKeyNames() {
  std::vector<std::string> names;
  if (!open_) return names;
  const RegDocument document = RegistryFile(file_).Read();
  if (const RegKey* key = document.FindKey(*HiveOf(open_root_), open_levels_)) {
    for (const RegKey& subkey : key->subkeys) names.push_back(subkey.name);
  }
  return names;
}

bool TRegistry::DeleteKey(const std::string& key) {
  const std::optional<Hive> hive = HiveOf(root_);
  const std::optional<KeyPath> levels = SplitKeyPath(key);
  // An empty level list is the root key itself, which cannot be deleted.
  if (!hive || !levels || levels->empty()) return false;
  const RegistryFile store(file_);
  // A plain read first lets an absent key return false without taking the lock or creating the
  // lock file.
  if (!store.Read().FindKey(*hive, *levels)) return false;
  try {
    return store.Modify([&](RegDocument& document) { return document.DeleteKey(*hive, *levels); });
  } catch (const ERegistryException&) {
    return false;
  }
}

}  // namespace snaphook::registry
