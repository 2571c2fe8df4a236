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
// under an advisory lock, so readers never see a half-written file.
//
// TRegistry mirrors the platform's registry object: choose a root key, open a
// key (optionally creating it), read and write values, close.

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

// The platform's message for a failed registry write or key creation.
class ERegistryException : public toolkit::Exception {
public:
  using toolkit::Exception::Exception;
};

// Path of the registry file this process uses.
std::filesystem::path DefaultRegistryFile();

class TRegistry {
public:
  // Works on `file` (default: DefaultRegistryFile()). Root key starts as HKEY_CURRENT_USER.
  explicit TRegistry(std::filesystem::path file = DefaultRegistryFile());

  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY root) { root_ = root; }

  // Opens `key` below the root key (a leading "\" is allowed). With can_create
  // a missing key is created (and the file written). Returns false when the
  // key does not exist and may not be created, or the file cannot be written.
  bool OpenKey(const std::string& key, bool can_create);
  bool OpenKeyReadOnly(const std::string& key);
  bool KeyExists(const std::string& key);
  void CloseKey();
  const std::string& CurrentPath() const { return current_; }

  // Values of the open key; an empty name is the default value ("@").
  bool ValueExists(const std::string& name);
  std::string ReadString(const std::string& name);  // "" when absent
  void WriteString(const std::string& name, const std::string& value);  // raises ERegistryException
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames();
  std::vector<std::string> GetKeyNames();

  // Deletes `key` below the root key with all its subkeys; false when absent.
  bool DeleteKey(const std::string& key);

private:
  std::filesystem::path file_;
  HKEY root_ = HKEY::HKEY_CURRENT_USER;
  std::string current_;  // full path of the open key, "" when none is open
  bool open_ = false;
};

}  // namespace snaphook::registry
