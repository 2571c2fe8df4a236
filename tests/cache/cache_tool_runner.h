#pragma once
// Runs the snaphook-cache tool as a separate process, the only way the cache
// tests put entries into a store.

#include <string>
#include <vector>

namespace snaphook::testing {

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ToolRun RunCacheTool(const std::vector<std::string>& arguments);

// Adds `file` for `url` and returns the printed path of the cached copy;
// fails the calling test when the tool fails.
std::string CacheWithTool(const std::string& url, const std::string& file, const std::string& header = {});

}  // namespace snaphook::testing
