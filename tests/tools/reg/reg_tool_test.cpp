#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/support/scratch_dir.h"

namespace {

using snaphook::testing::ScratchDir;

struct ToolRun {
  int exit_code;
  std::string output;  // stdout and stderr together
};

std::string Quoted(const std::string& argument) {
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ToolRun RunTool(const std::filesystem::path& file, const std::vector<std::string>& args) {
  std::string command = "SNAPHOOK_REGISTRY=" + Quoted(file.string()) + " " + SNAPHOOK_REG_TOOL;
  for (const std::string& arg : args) command += " " + Quoted(arg);
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(RegToolTest, SetsGetsDeletesAndExports) {
  ScratchDir dir;
  const auto file = dir / "registry.reg";
  const std::string zorvek = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek";
  EXPECT_EQ(RunTool(file, {"set", zorvek, "path_id", "/home/me/My Photos/"}).exit_code, 0);
  EXPECT_EQ(RunTool(file, {"set", "HKEY_CLASSES_ROOT\\Snaphook.IEMenu1\\Clsid", "@", "{7B07583F}"}).exit_code, 0);

  const ToolRun got = RunTool(file, {"get", "hkey_local_machine\\software\\microsoft\\windows\\currentversion\\zorvek",
                                     "PATH_ID"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.output, "/home/me/My Photos/\n");
  EXPECT_EQ(RunTool(file, {"get", "HKCR\\Snaphook.IEMenu1\\Clsid", "@"}).output, "{7B07583F}\n");
  EXPECT_EQ(RunTool(file, {"get", zorvek, "absent"}).exit_code, 1);

  EXPECT_EQ(RunTool(file, {"delete", zorvek, "path_id"}).exit_code, 0);
  EXPECT_EQ(RunTool(file, {"get", zorvek, "path_id"}).exit_code, 1);
  EXPECT_EQ(RunTool(file, {"delete", "HKLM\\Software"}).exit_code, 0);
  EXPECT_EQ(RunTool(file, {"delete", "HKLM\\Software"}).exit_code, 1);
  EXPECT_EQ(RunTool(file, {"export"}).output,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT\\Snaphook.IEMenu1]\n\n"
            "[HKEY_CLASSES_ROOT\\Snaphook.IEMenu1\\Clsid]\n@=\"{7B07583F}\"\n\n");
}

TEST(RegToolTest, ReportsUsageAndFileErrors) {
  ScratchDir dir;
  const auto file = dir.WriteFile("registry.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\A\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "usage:"},
      {{"get", "HKXX\\A", "x"}, "does not begin with a root key"},
      {{"get", "HKU\\A"}, "usage:"},
      {{"frobnicate", "HKU\\A", "x"}, "usage:"},
      {{"export"}, file.string() + ":3: a section header must end with ']'"},
      {{"set", "HKU\\A", "x", "y"}, ":3:"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(file, c.args);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos);
  }
  EXPECT_EQ(ScratchDir::ReadFile(file), "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\A\n");
}

}  // namespace
