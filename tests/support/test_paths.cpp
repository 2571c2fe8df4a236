/*
 * Builds test paths from folders compiled in as SNAPHOOK_SHARED_DIR, SNAPHOOK_SOURCE_DIR and
 * SNAPHOOK_BINARY_DIR; only SharedDir checks that its folder exists.
 */
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

namespace snaphook::testing {

std::filesystem::path SharedDir() {
  const std::filesystem::path dir{SNAPHOOK_SHARED_DIR};
  if (!std::filesystem::is_directory(dir / "testdata")) {
    // ADD_FAILURE marks the test failed but lets it go on, and the path is still returned.
    ADD_FAILURE() << "shared test data folder is missing: " << dir
                  << " (it must sit beside the repository root)";
  }
  return dir;
}

std::filesystem::path SharedTestData(const std::filesystem::path& relative) {
  return SharedDir() / "testdata" / relative;
}

std::filesystem::path FixturePath(const std::filesystem::path& relative) {
  return std::filesystem::path{SNAPHOOK_SOURCE_DIR} / "tests" / "data" / relative;
}

std::filesystem::path BinaryDir() { return std::filesystem::path{SNAPHOOK_BINARY_DIR}; }

}  // namespace snaphook::testing
