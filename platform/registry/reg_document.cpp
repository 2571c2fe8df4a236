/*
 * Implements lookup and editing for the registry tree. Each key keeps its subkeys and values in
 * vectors. Lists of eight or more items are searched through a per-list hash table, which
 * RegKeyIndex builds lazily and rebuilds whenever its item count no longer matches the list.
 * NamesEqual and FoldedHash fold ASCII case the same way, so names that compare equal always hash
 * alike. RegDocument walks a KeyPath level by level from the hive's root key, and every subkey
 * lookup on that walk goes through the same index.
 */
#include "platform/registry/reg_document.h"

#include <algorithm>

namespace snaphook::registry {
namespace {

constexpr std::array<std::string_view, kHiveCount> kHiveNames = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// FNV-1a over the ASCII-folded bytes: equal for names that NamesEqual
// finds equal, without building a folded copy.
uint64_t FoldedHash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(FoldAscii(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

// Lists this short are searched directly; longer ones through the index.
constexpr std::size_t kIndexFrom = 8;

}  // namespace

struct RegKeyIndex {
  // The position of `name` in `items`, or npos. The index is rebuilt when it
  // does not hold as many items as the list (after a direct change of it).
  template <typename Items>
  static std::size_t Find(const Items& items, RegNameIndex& index, std::string_view name) {
    // Short lists never touch the index, so its slots stay empty until the list reaches kIndexFrom
    // items and the next Find builds it.
    if (items.size() < kIndexFrom) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (NamesEqual(items[i].name, name)) return i;
      }
      return std::string_view::npos;
    }
    // After RemoveValue or RemoveSubkey the index is reset to count 0, so a list of eight or more
    // no longer matches and is re-indexed here.
    if (index.count != items.size()) Rebuild(items, index);
    // Slot counts are powers of two (16 doubled), so masking the hash picks a slot.
    const std::size_t mask = index.slots.size() - 1;
    const uint64_t hash = FoldedHash(name);
    const uint64_t tag = hash >> 32;
    // Linear probing stops at the first free slot. Rebuild and Added keep the table at most half
    // full, so a free slot always exists and the loop ends.
    for (std::size_t slot = hash & mask; index.slots[slot] != 0; slot = (slot + 1) & mask) {
      // Comparing the stored upper hash bits first skips most collisions without reading the
      // item's name.
      if ((index.slots[slot] >> 32) != tag) continue;
      const std::size_t at = (index.slots[slot] & 0xffffffffu) - 1;
      if (at < items.size() && NamesEqual(items[at].name, name)) return at;
    }
    return std::string_view::npos;
  }
  template <typename Items>
  static void Rebuild(const Items& items, RegNameIndex& index) {
    // Sizes the table to at least twice the item count. For example, 20 items need 40 slots, so
    // the size goes 16, 32, 64.
    std::size_t size = 16;
    while (size < items.size() * 2) size *= 2;
    index.slots.assign(size, 0);
    index.count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) Insert(index, items[i].name, i);
  }
  // Keeps a complete index complete; an incomplete one is rebuilt when next used.
  template <typename Items>
  static void Added(const Items& items, RegNameIndex& index) {
    // Extends the index only when it already held every item before the push. Otherwise Find
    // rebuilds it later; a list growing from 7 to 8 items has no slots yet and lands here.
    if (index.slots.empty() || index.count + 1 != items.size()) return;
    // Keeps the half-full bound. With 16 slots, the ninth item makes 18 > 16 and triggers a
    // rebuild to 32 slots.
    if (items.size() * 2 > index.slots.size()) {
      Rebuild(items, index);
    } else {
      Insert(index, items.back().name, items.size() - 1);
    }
  }
  static void Insert(RegNameIndex& index, std::string_view name, std::size_t at) {
    const std::size_t mask = index.slots.size() - 1;
    const uint64_t hash = FoldedHash(name);
    std::size_t slot = hash & mask;
    while (index.slots[slot] != 0) slot = (slot + 1) & mask;
    // Storing position + 1 keeps 0 free to mark an empty slot.
    index.slots[slot] = (hash >> 32 << 32) | static_cast<uint64_t>(at + 1);
    ++index.count;
  }
};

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
  // The explicit length 3 puts the NUL byte in the search set; a plain literal would end at it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<KeyPath> SplitKeyPath(std::string_view path) {
  // Strips one separator at each end. "\Software\App\" gives ["Software", "App"], and "\" alone
  // gives the hive itself.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  KeyPath levels;
  if (path.empty()) return levels;
  while (true) {
    const std::size_t end = path.find('\\');
    const std::string_view level = path.substr(0, end);
    // A doubled separator yields an empty level and is refused. Checking the depth before the push
    // refuses a 513th level.
    if (level.empty() || !StorableText(level) || levels.size() == kMaxKeyDepth) return std::nullopt;
    levels.emplace_back(level);
    if (end == std::string_view::npos) return levels;
    path.remove_prefix(end + 1);
  }
}

RegKey* RegKey::FindSubkey(std::string_view subkey_name) {
  // Delegates to the const overload so the lookup exists only once.
  return const_cast<RegKey*>(static_cast<const RegKey*>(this)->FindSubkey(subkey_name));
}
const RegKey* RegKey::FindSubkey(std::string_view subkey_name) const {
  const std::size_t at = RegKeyIndex::Find(subkeys, subkey_index_, subkey_name);
  return at == std::string_view::npos ? nullptr : &subkeys[at];
}
RegValue* RegKey::FindValue(std::string_view value_name) {
  return const_cast<RegValue*>(static_cast<const RegKey*>(this)->FindValue(value_name));
}
const RegValue* RegKey::FindValue(std::string_view value_name) const {
  const std::size_t at = RegKeyIndex::Find(values, value_index_, value_name);
  return at == std::string_view::npos ? nullptr : &values[at];
}

void RegKey::SetValue(RegValue value) {
  // A matching value keeps its stored name and its case; only the type and the data are replaced.
  if (RegValue* existing = FindValue(value.name)) {
    existing->type = value.type;
    existing->data = std::move(value.data);
  } else {
    values.push_back(std::move(value));
    RegKeyIndex::Added(values, value_index_);
  }
}

bool RegKey::RemoveValue(std::string_view value_name) {
  const std::size_t at = RegKeyIndex::Find(values, value_index_, value_name);
  if (at == std::string_view::npos) return false;
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
  value_index_ = {};  // positions moved; rebuilt when next needed
  return true;
}

RegKey& RegKey::AddSubkey(std::string subkey_name) {
  // Does no duplicate check; callers look the name up first, as CreateKey does.
  subkeys.emplace_back(std::move(subkey_name));
  RegKeyIndex::Added(subkeys, subkey_index_);
  return subkeys.back();
}

bool RegKey::RemoveSubkey(std::string_view subkey_name) {
  const std::size_t at = RegKeyIndex::Find(subkeys, subkey_index_, subkey_name);
  if (at == std::string_view::npos) return false;
  subkeys.erase(subkeys.begin() + static_cast<std::ptrdiff_t>(at));
  subkey_index_ = {};
  return true;
}

RegDocument::RegDocument() {
  // Names the hive root keys from the same table that HiveName and HiveFromName read.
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

// Reports created as true if any level was added. For A\B with A already present, only B is added
// and created becomes true.
RegKey& RegDocument::CreateKey(Hive hive, const KeyPath& path, bool& created) {
  created = false;
  RegKey* key = &HiveKey(hive);
  for (const std::string& level : path) {
    RegKey* next = key->FindSubkey(level);
    if (!next) {
      next = &key->AddSubkey(level);
      created = true;
    }
    key = next;
  }
  return *key;
}

bool RegDocument::DeleteKey(Hive hive, const KeyPath& path) {
  if (path.empty()) return false;
  // Finds the parent through all levels but the last. An empty path was refused above, so a hive
  // root is never removed.
  RegKey* parent = FindKey(hive, KeyPath(path.begin(), path.end() - 1));
  if (!parent) return false;
  return parent->RemoveSubkey(path.back());
}

}  // namespace snaphook::registry
