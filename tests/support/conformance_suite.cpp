/*
 * Collects a suite's files from the shared test-data folder and names each by its path relative to
 * that folder, the names an ExpectationTable matches against.
 */
#include "tests/support/conformance_suite.h"

#include <algorithm>
#include <cctype>

#include "tests/support/test_paths.h"

namespace snaphook::testing {

namespace fs = std::filesystem;

std::vector<fs::path> SuiteFiles(const std::string& folder, std::initializer_list<std::string> extensions) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(SharedTestData(folder))) {
    std::string extension = entry.path().extension().string();
    // Lowercased before matching, so ".TIF" matches ".tif"; the wanted extensions must be given in
    // lower case with their dot.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entry.is_regular_file() && std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  EXPECT_FALSE(files.empty()) << folder;
  return files;
}

std::string SuiteName(const fs::path& file) { return fs::relative(file, SharedTestData("")).generic_string(); }

}  // namespace snaphook::testing
