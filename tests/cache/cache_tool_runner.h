#pragma once
// Runs the snaphook-cache tool as a separate process, the only way the cache
// tests put entries into a store.

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace snaphook::testing {

ToolRun RunCacheTool(const std::vector<std::string>& arguments);

// Adds `file` for `url` and returns the printed path of the cached copy;
// fails the calling test when the tool fails.
std::string CacheWithTool(const std::string& url, const std::string& file, const std::string& header = {});

}  // namespace snaphook::testing
