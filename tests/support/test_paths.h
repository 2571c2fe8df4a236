#pragma once
// Where tests find their inputs: fixtures made for this project live in
// tests/data; public test images from other projects live in the shared folder
// beside the repository root and are only ever read.

#include <filesystem>

namespace snaphook::testing {

// The shared folder; fails the calling test (does not skip) when it is missing.
std::filesystem::path SharedDir();
std::filesystem::path SharedTestData(const std::filesystem::path& relative);
std::filesystem::path FixturePath(const std::filesystem::path& relative);
std::filesystem::path BinaryDir();

}  // namespace snaphook::testing
