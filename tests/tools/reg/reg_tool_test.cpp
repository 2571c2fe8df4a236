/*
 * Runs snaphook-reg against a registry file in a scratch folder and checks what it prints and how
 * it exits: setting, reading, deleting and exporting values; usage and parse errors; and a FIFO in
 * the file's place, which must fail rather than block, also checked for snaphook-regsvr.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>


#include <sys/stat.h>

#include "tests/support/process_control.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace {

using snaphook::testing::ScratchDir;

struct RegRun {
  int exit_code;
  // stdout comes before stderr, so exact comparisons also show that nothing went to stderr.
  std::string output;  // stdout and stderr together
};

// Runs snaphook-reg on `file`.
RegRun RunRegTool(const std::filesystem::path& file, const std::vector<std::string>& args) {
  // The --file option always comes before the command and its arguments.
  std::vector<std::string> arguments{"--file", file.string()};
  arguments.insert(arguments.end(), args.begin(), args.end());
  const snaphook::testing::ToolRun run = snaphook::testing::RunTool(SNAPHOOK_REG_TOOL, arguments);
  return {run.exit_code, run.out + run.err};
}

TEST(RegToolTest, SetsGetsDeletesAndExports) {
  ScratchDir dir;
  const auto file = dir / "registry.reg";
  const std::string zorvek = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek";
  EXPECT_EQ(RunRegTool(file, {"set", zorvek, "path_id", "/home/me/My Photos/"}).exit_code, 0);
  EXPECT_EQ(RunRegTool(file, {"set", "HKEY_CLASSES_ROOT\\Snaphook.IEMenu1\\Clsid", "@", "{7B07583F}"}).exit_code, 0);

  // Root key, key path and value name all match regardless of case: the lowercase full root name
  // and "PATH_ID" find the value set as HKLM ... path_id.
  const RegRun got = RunRegTool(file, {"get", "hkey_local_machine\\software\\microsoft\\windows\\currentversion\\zorvek",
                                     "PATH_ID"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.output, "/home/me/My Photos/\n");
  // HKCR stands for HKEY_CLASSES_ROOT, and "@" names the key's default value.
  EXPECT_EQ(RunRegTool(file, {"get", "HKCR\\Snaphook.IEMenu1\\Clsid", "@"}).output, "{7B07583F}\n");
  EXPECT_EQ(RunRegTool(file, {"get", zorvek, "absent"}).exit_code, 1);

  EXPECT_EQ(RunRegTool(file, {"delete", zorvek, "path_id"}).exit_code, 0);
  EXPECT_EQ(RunRegTool(file, {"get", zorvek, "path_id"}).exit_code, 1);
  // Deleting a key removes its whole subtree; a second delete finds nothing and exits 1.
  EXPECT_EQ(RunRegTool(file, {"delete", "HKLM\\Software"}).exit_code, 0);
  EXPECT_EQ(RunRegTool(file, {"delete", "HKLM\\Software"}).exit_code, 1);
  // After the delete only the HKCR keys remain; the parent key is exported as an empty section.
  EXPECT_EQ(RunRegTool(file, {"export"}).output,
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
  // Every case exits with 2; the read-back afterwards shows that even the failed set left the file
  // unchanged.
  for (const auto& c : cases) {
    const RegRun run = RunRegTool(file, c.args);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos);
  }
  EXPECT_EQ(ScratchDir::ReadFile(file), "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\A\n");
  const RegRun help = RunRegTool(file, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("usage:"), std::string::npos);
}

// A FIFO in the registry file's place (or given as a module) must not block
// the tools.
TEST(RegToolTest, AFifoInsteadOfTheRegistryFileFailsWithoutBlocking) {
  ScratchDir dir;
  const auto fifo = dir / "registry.reg";
  // A FIFO at the registry path, which a plain open for reading would wait on until a writer
  // appears.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--file", fifo.string(), "export"}, {"--file", fifo.string(), "set", "HKLM\\A", "n", "v"}}) {
    const snaphook::testing::ToolRun run = snaphook::testing::RunToolWithTimeout(SNAPHOOK_REG_TOOL, args, 20);
    // -2 is the result RunToolWithTimeout gives when the 20-unit timeout expired, which is what
    // this message reports as blocking.
    ASSERT_NE(run.exit_code, -2) << "snaphook-reg blocked on a FIFO: " << args[2];
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("Cannot read registry file"), std::string::npos) << run.err;
  }
  const snaphook::testing::ToolRun regsvr = snaphook::testing::RunToolWithTimeout(SNAPHOOK_REGSVR_TOOL, {fifo.string()}, 20);
  ASSERT_NE(regsvr.exit_code, -2) << "snaphook-regsvr blocked on a FIFO";
  // snaphook-regsvr refuses the FIFO as a module with exit code 3.
  EXPECT_EQ(regsvr.exit_code, 3);
  EXPECT_NE(regsvr.err.find("not a readable regular file"), std::string::npos) << regsvr.err;
}

}  // namespace
