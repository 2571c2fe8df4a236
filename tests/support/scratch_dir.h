#pragma once
// A fresh temporary folder per test, removed when the test ends.

#include <filesystem>
#include <string>

namespace snaphook::testing {

class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes bytes to a file below the folder (creating parent folders) and returns its path.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& bytes) const;
  static std::string ReadFile(const std::filesystem::path& file);

private:
  std::filesystem::path path_;
};

}  // namespace snaphook::testing
