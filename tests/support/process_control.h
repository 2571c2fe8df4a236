#pragma once
// Our tools as real processes that a test can stop, kill and time out:
// for concurrency tests (many at once), kill tests (a real SIGKILL at a
// pause point, see platform/fs/faults.h) and inputs that could block.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace snaphook::testing {

// Starts `executable` with `arguments`; its outputs go to /dev/null and it
// inherits the test's environment. Returns its process id.
pid_t StartTool(const std::string& executable, const std::vector<std::string>& arguments);

// Waits until the process has stopped itself (SIGSTOP); false when it ended
// or `seconds` passed first (it is then killed and reaped).
bool WaitUntilStopped(pid_t pid, double seconds);

// Sends SIGKILL and reaps the process.
void KillAndReap(pid_t pid);

// Waits for the process to end; returns its exit code (128 + signal when
// killed), or -2 when `seconds` passed (it is then killed and reaped).
int WaitForExit(pid_t pid, double seconds);

// RunTool with a time limit and optional standard input; exit_code -2 means
// the tool was still running after `seconds` and has been killed.
ToolRun RunToolWithTimeout(const std::string& executable, const std::vector<std::string>& arguments,
                           double seconds, const std::string* standard_input = nullptr);

}  // namespace snaphook::testing
