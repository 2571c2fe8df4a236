#pragma once
// The frame of a conformance test over the shared suites: every file of a
// suite, named by its path below the shared test-data folder, is looked up
// in a table of expectations (files the table does not list get their
// suite's verdict), and at the end every line of the table must have named
// a file that exists, so that a renamed or removed file cannot leave a line
// that checks nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace snaphook::testing {

// The regular files below SharedTestData(folder), at any depth, whose
// extension in any case is one of `extensions` (".tif"), sorted; fails the
// calling test when there are none.
std::vector<std::filesystem::path> SuiteFiles(const std::string& folder,
                                              std::initializer_list<std::string> extensions);

// `file`'s path below the shared test-data folder, with forward slashes.
std::string SuiteName(const std::filesystem::path& file);

// A table of lines, each a struct whose `file` member names a file as
// SuiteName gives it.
template <typename Line>
class ExpectationTable {
public:
  template <std::size_t N>
  explicit ExpectationTable(const Line (&lines)[N]) : lines_(lines, N) {}

  // The line for `name`, or nullptr; remembers that the line was used.
  const Line* Find(const std::string& name) {
    for (const Line& line : lines_) {
      if (name == line.file) {
        used_.insert(name);
        return &line;
      }
    }
    return nullptr;
  }

  void ExpectEveryLineUsed() const {
    for (const Line& line : lines_) EXPECT_TRUE(used_.count(line.file)) << "no such file: " << line.file;
  }

private:
  std::span<const Line> lines_;
  std::set<std::string> used_;
};

}  // namespace snaphook::testing
