#pragma once
// A hierarchical registry of keys and string values, persisted as a text file
// in the registry-export format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Zorvek]
//   "path_id"="/home/me/Photos/"
//   @="default value"
//
// The file is $SNAPHOOK_REGISTRY when set, else
// $XDG_CONFIG_HOME/snaphook/registry.reg (~/.config/snaphook/registry.reg).
// Every change rewrites the file atomically (temporary file, fsync, rename)
// under an advisory lock, so readers never see a half-written file; every
// call reads the file afresh, so processes see each other's changes at once
// (platform/registry/reg_store.h). The accepted text is described in
// platform/registry/reg_text.h: string values are read and written here;
// dword and hex values are kept when the file is rewritten.
//
// TRegistry mirrors the platform's registry object: choose a root key, open a
// key (optionally creating it), read and write values, close. Key and value
// names are case-insensitive and keep the case they were created with.
//
// Any call that reads a file with a syntax error raises ERegistryFileError and
// never writes over that file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/exceptions.h"

namespace snaphook::registry {

enum class HKEY : uint32_t {
  HKEY_CLASSES_ROOT = 0x80000000u,
  HKEY_CURRENT_USER = 0x80000001u,
  HKEY_LOCAL_MACHINE = 0x80000002u,
  HKEY_USERS = 0x80000003u,
};

// A registry file that cannot be parsed; the message names the file and line.
class ERegistryFileError : public toolkit::Exception {
public:
  ERegistryFileError(const std::string& file, int line, const std::string& problem);
  const std::string& File() const { return file_; }
  int Line() const { return line_; }

private:
  std::string file_;
  int line_;
};

// A registry operation that failed: the file cannot be read or written, or a
// value cannot be stored. The message says which and why.
class ERegistryException : public toolkit::Exception {
public:
  using toolkit::Exception::Exception;
};

// Path of the registry file this process uses: $SNAPHOOK_REGISTRY when set and
// not empty, else $XDG_CONFIG_HOME/snaphook/registry.reg when XDG_CONFIG_HOME is
// an absolute path, else $HOME/.config/snaphook/registry.reg.
std::filesystem::path DefaultRegistryFile();

class TRegistry {
public:
  // Works on `file` (default: DefaultRegistryFile()). Root key starts as HKEY_CURRENT_USER.
  explicit TRegistry(std::filesystem::path file = DefaultRegistryFile());

  const std::filesystem::path& FileName() const { return file_; }

  HKEY RootKey() const { return root_; }
  // Changing the root key closes the open key, as on the platform.
  void SetRootKey(HKEY root);

  // Key paths are always taken below the root key, even while a key is open:
  // "Software\Vendor", with one leading and one trailing "\" allowed; "" is
  // the root key itself. A path with an empty level or a line break is refused.
  //
  // Opens `key`. With can_create a missing key is created with its missing
  // parents (and the file written); an existing key is opened without writing,
  // so a read-only file works. Returns false when the key does not exist and
  // may not be created, or the file cannot be written.
  bool OpenKey(const std::string& key, bool can_create);
  // Opens an existing key; writes through it raise ERegistryException.
  bool OpenKeyReadOnly(const std::string& key);
  bool KeyExists(const std::string& key);
  void CloseKey();
  // Path of the open key below the root key (levels joined by "\"), "" when
  // none is open or the root key itself is open.
  const std::string& CurrentPath() const { return current_; }

  // Values of the open key; an empty name is the default value ("@"). With no
  // key open (or when another process deleted it) there are no values.
  bool ValueExists(const std::string& name);
  // "" when absent; raises ERegistryException for a dword or hex value.
  std::string ReadString(const std::string& name);
  // Raises ERegistryException when no writable key is open, the key was
  // deleted meanwhile, the name or value holds a line break or NUL, or the
  // file cannot be written.
  void WriteString(const std::string& name, const std::string& value);
  // False when the value is absent or the file cannot be written.
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames();
  std::vector<std::string> GetKeyNames();

  // Deletes `key` below the root key with all its subkeys; false when absent,
  // when `key` is the root key itself, or when the file cannot be written.
  bool DeleteKey(const std::string& key);

private:
  std::filesystem::path file_;
  HKEY root_ = HKEY::HKEY_CURRENT_USER;
  std::string current_;  // path of the open key below open_root_
  std::vector<std::string> open_levels_;
  HKEY open_root_ = HKEY::HKEY_CURRENT_USER;
  bool open_ = false;
  bool read_only_ = false;
};

}  // namespace snaphook::registry
