/*
 * Wraps RunTool with the tool path fixed by SNAPHOOK_CACHE_TOOL, and adds a helper that caches one
 * file and returns the path the tool prints.
 */
#include "tests/cache/cache_tool_runner.h"

#include <gtest/gtest.h>

namespace snaphook::testing {

ToolRun RunCacheTool(const std::vector<std::string>& arguments) {
  return RunTool(SNAPHOOK_CACHE_TOOL, arguments);
}

std::string CacheWithTool(const std::string& url, const std::string& file, const std::string& header) {
  std::vector<std::string> arguments{"add", url, file};
  // The header option is passed only when a header is given.
  if (!header.empty()) arguments.insert(arguments.end(), {"--header", header});
  const ToolRun run = RunCacheTool(arguments);
  // EXPECT_EQ records a failure but does not stop the test, so the output is still returned.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Trailing newlines are trimmed; e.g. "x/abc\n\n" becomes "x/abc".
  std::string path = run.out;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

}  // namespace snaphook::testing
