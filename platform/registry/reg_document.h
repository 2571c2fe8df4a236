#pragma once
// The in-memory tree behind a registry file: four hives, each a tree of keys
// holding named values. Pure data and lookups, no I/O, so the text format and
// the store can be tested and fuzzed on their own.
//
// Key and value names compare case-insensitively (ASCII letters only; other
// UTF-8 bytes compare exactly) but keep the case they were first written in.
// Keys and values keep their insertion order, so a rewritten file differs from
// the old one only where something changed.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

namespace snaphook::registry {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine, Users };
inline constexpr std::size_t kHiveCount = 4;

// "HKEY_CLASSES_ROOT" and so on, as written in section headers.
std::string_view HiveName(Hive hive);
std::optional<Hive> HiveFromName(std::string_view name);  // case-insensitive

// Deeper paths are refused, as the platform refuses them; it also bounds the
// recursion of the writer and of tree destruction.
inline constexpr std::size_t kMaxKeyDepth = 512;

enum class ValueType {
  String,  // "name"="text": data is the decoded text
  Dword,   // "name"=dword:0000001f: data is the text after '=', normalised
  Binary,  // "name"=hex:.. or hex(N):..: data is the text after '=', normalised
};

struct RegValue {
  std::string name;  // "" is the key's default value, written as @
  ValueType type = ValueType::String;
  std::string data;
};

// Positions of a list's items by the hash of their case-folded names: an
// open-addressing table whose slots hold the hash's upper 32 bits and
// position + 1 (0 for a free slot), so that a probe rarely touches an item.
struct RegNameIndex {
  std::vector<uint64_t> slots;
  std::size_t count = 0;  // the number of items the table holds
};

// Keys and values are found through a hash index of their folded names, so
// that a file with 100,000 keys under one parent parses and answers in linear
// time. The index is rebuilt on demand whenever its size no longer matches
// the list, so code that only reads `subkeys` and `values` stays simple;
// changes go through AddSubkey/RemoveSubkey/SetValue/RemoveValue.
struct RegKey {
  std::string name;
  std::vector<RegValue> values;
  std::vector<RegKey> subkeys;

  RegKey() = default;
  explicit RegKey(std::string key_name) : name(std::move(key_name)) {}

  RegKey* FindSubkey(std::string_view subkey_name);
  const RegKey* FindSubkey(std::string_view subkey_name) const;
  RegValue* FindValue(std::string_view value_name);
  const RegValue* FindValue(std::string_view value_name) const;
  void SetValue(RegValue value);  // replaces a value of the same name, keeping its case
  bool RemoveValue(std::string_view value_name);
  RegKey& AddSubkey(std::string subkey_name);  // the caller made sure it is new
  bool RemoveSubkey(std::string_view subkey_name);

private:
  // Mutable because lookups on a const key build them.
  mutable RegNameIndex subkey_index_;
  mutable RegNameIndex value_index_;
  friend struct RegKeyIndex;
};

// A path below a hive, one element per key level.
using KeyPath = std::vector<std::string>;

// Splits "Software\Vendor\App" (one leading and one trailing "\" allowed) into
// its levels; nullopt for an empty level, a level holding a line break or NUL,
// or a path deeper than kMaxKeyDepth. "" and "\" are the hive itself.
std::optional<KeyPath> SplitKeyPath(std::string_view path);

bool NamesEqual(std::string_view a, std::string_view b);

// True when a name or string can be stored in the line-based text format.
bool StorableText(std::string_view text);

struct RegDocument {
  std::array<RegKey, kHiveCount> hives;

  RegDocument();
  RegKey& HiveKey(Hive hive) { return hives[static_cast<std::size_t>(hive)]; }
  const RegKey& HiveKey(Hive hive) const { return hives[static_cast<std::size_t>(hive)]; }

  const RegKey* FindKey(Hive hive, const KeyPath& path) const;
  RegKey* FindKey(Hive hive, const KeyPath& path);
  // Creates the missing levels; `created` tells whether anything was added.
  RegKey& CreateKey(Hive hive, const KeyPath& path, bool& created);
  // Removes the key with its whole subtree; the hive itself cannot be removed.
  bool DeleteKey(Hive hive, const KeyPath& path);
};

}  // namespace snaphook::registry
