#include "platform/registry/reg_document.h"

#include <algorithm>

namespace snaphook::registry {
namespace {

constexpr std::array<std::string_view, kHiveCount> kHiveNames = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <typename Items>
auto FindByName(Items& items, std::string_view name) -> decltype(&items.front()) {
  for (auto& item : items) {
    if (NamesEqual(item.name, name)) return &item;
  }
  return nullptr;
}

}  // namespace

std::string_view HiveName(Hive hive) { return kHiveNames[static_cast<std::size_t>(hive)]; }

std::optional<Hive> HiveFromName(std::string_view name) {
  for (std::size_t i = 0; i < kHiveCount; ++i) {
    if (NamesEqual(kHiveNames[i], name)) return static_cast<Hive>(i);
  }
  return std::nullopt;
}

bool NamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

bool StorableText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<KeyPath> SplitKeyPath(std::string_view path) {
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  KeyPath levels;
  if (path.empty()) return levels;
  while (true) {
    const std::size_t end = path.find('\\');
    const std::string_view level = path.substr(0, end);
    if (level.empty() || !StorableText(level) || levels.size() == kMaxKeyDepth) return std::nullopt;
    levels.emplace_back(level);
    if (end == std::string_view::npos) return levels;
    path.remove_prefix(end + 1);
  }
}

RegKey* RegKey::FindSubkey(std::string_view subkey_name) { return FindByName(subkeys, subkey_name); }
const RegKey* RegKey::FindSubkey(std::string_view subkey_name) const { return FindByName(subkeys, subkey_name); }
RegValue* RegKey::FindValue(std::string_view value_name) { return FindByName(values, value_name); }
const RegValue* RegKey::FindValue(std::string_view value_name) const { return FindByName(values, value_name); }

void RegKey::SetValue(RegValue value) {
  if (RegValue* existing = FindValue(value.name)) {
    existing->type = value.type;
    existing->data = std::move(value.data);
  } else {
    values.push_back(std::move(value));
  }
}

bool RegKey::RemoveValue(std::string_view value_name) {
  const auto found = std::find_if(values.begin(), values.end(),
                                  [&](const RegValue& value) { return NamesEqual(value.name, value_name); });
  if (found == values.end()) return false;
  values.erase(found);
  return true;
}

RegDocument::RegDocument() {
  for (std::size_t i = 0; i < kHiveCount; ++i) hives[i].name = kHiveNames[i];
}

const RegKey* RegDocument::FindKey(Hive hive, const KeyPath& path) const {
  const RegKey* key = &HiveKey(hive);
  for (const std::string& level : path) {
    key = key->FindSubkey(level);
    if (!key) return nullptr;
  }
  return key;
}

RegKey* RegDocument::FindKey(Hive hive, const KeyPath& path) {
  return const_cast<RegKey*>(static_cast<const RegDocument*>(this)->FindKey(hive, path));
}

RegKey& RegDocument::CreateKey(Hive hive, const KeyPath& path, bool& created) {
  created = false;
  RegKey* key = &HiveKey(hive);
  for (const std::string& level : path) {
    RegKey* next = key->FindSubkey(level);
    if (!next) {
      key->subkeys.push_back(RegKey{level, {}, {}});
      next = &key->subkeys.back();
      created = true;
    }
    key = next;
  }
  return *key;
}

bool RegDocument::DeleteKey(Hive hive, const KeyPath& path) {
  if (path.empty()) return false;
  RegKey* parent = FindKey(hive, KeyPath(path.begin(), path.end() - 1));
  if (!parent) return false;
  auto& siblings = parent->subkeys;
  const auto found = std::find_if(siblings.begin(), siblings.end(),
                                  [&](const RegKey& key) { return NamesEqual(key.name, path.back()); });
  if (found == siblings.end()) return false;
  siblings.erase(found);
  return true;
}

}  // namespace snaphook::registry
