#pragma once
// Runs one of our command-line tools as a separate process and collects its
// exit status and outputs; the environment of the test process is inherited.

#include <string>
#include <vector>

namespace snaphook::testing {

struct ToolRun {
  int exit_code = -1;  // 128 + signal number when the tool was killed
  std::string out;
  std::string err;
};

ToolRun RunTool(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace snaphook::testing
