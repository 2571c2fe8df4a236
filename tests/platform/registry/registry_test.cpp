/*
 * Tests the file-backed registry, where a TRegistry bound to one .reg text file opens keys under a
 * chosen root key, reads and writes string values, and rewrites the whole file on each change. The
 * tests check the exact text written, case-insensitive lookups that keep the first spelling,
 * subtree deletion, and refusal of names and data the format cannot store. They also check that a
 * syntax error blocks every rewrite and that the default file follows the environment. The last
 * tests cover writing through a temporary file beside the target, symbolic links and file modes,
 * and concurrent writer processes watched by a lock-free reader that must always find a whole,
 * parseable file.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/reg_text.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::registry {
namespace {

namespace fs = std::filesystem;
using snaphook::testing::ScratchDir;

// A key path under the classes root, used in the first test; the braces are part of the key name.
constexpr const char* kClsidKey = "CLSID\\{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}";

// Sets or unsets an environment variable for one test.
class ScopedEnv {
public:
  // The previous value is saved before anything changes, so the destructor can put it back. A null
  // value unsets the variable instead of setting it empty, and the environment test relies on that
  // to tell the two cases apart.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores the saved value, or unsets the variable if it was unset at construction.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  // Empty when the variable was unset at construction, which tells the destructor to unset it
  // rather than leave an empty string.
  std::optional<std::string> old_;
};

// Writing creates the missing parent folders and every intermediate key, each as its own bracketed
// section. A leading backslash in the path is ignored, the empty value name is written as @, and
// backslashes and quotes in data are escaped.
TEST(RegistryTest, WritesValuesThatAnotherObjectReadsBack) {
  ScratchDir dir;
  const fs::path file = dir / "deep/folder/registry.reg";
  TRegistry writer(file);
  writer.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
  ASSERT_TRUE(writer.OpenKey(std::string(kClsidKey) + "\\InprocServer32", true));
  writer.WriteString("", "/opt/snap hook/libSnaphook.so");
  writer.WriteString("ThreadingModel", "Apartment");
  writer.CloseKey();
  writer.SetRootKey(HKEY::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(writer.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek", true));
  writer.WriteString("path_id", "C:\\Photos\\ \"mine\"");

  EXPECT_EQ(ScratchDir::ReadFile(file),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\CLSID]\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}]\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}\\InprocServer32]\n"
            "@=\"/opt/snap hook/libSnaphook.so\"\n"
            "\"ThreadingModel\"=\"Apartment\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Software]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek]\n"
            "\"path_id\"=\"C:\\\\Photos\\\\ \\\"mine\\\"\"\n\n");

  // A second object sees the data only through the file, so this checks the round trip rather than
  // in-memory state.
  TRegistry reader(file);
  reader.SetRootKey(HKEY::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reader.OpenKeyReadOnly("Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek"));
  EXPECT_EQ(reader.ReadString("path_id"), "C:\\Photos\\ \"mine\"");
  // A missing value reads as an empty string instead of throwing.
  EXPECT_EQ(reader.ReadString("absent"), "");
  // The key holds only path_id, so there is no default value.
  EXPECT_FALSE(reader.ValueExists(""));
  // A key opened read-only refuses writes with an exception.
  EXPECT_THROW(reader.WriteString("path_id", "x"), ERegistryException);
  reader.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
  // Changing the root key closes the open key, so the current path is empty again.
  EXPECT_EQ(reader.CurrentPath(), "");
  // A trailing backslash is accepted, and opening without create succeeds because the key already
  // exists.
  ASSERT_TRUE(reader.OpenKey(std::string(kClsidKey) + "\\InprocServer32\\", false));
  EXPECT_EQ(reader.ReadString(""), "/opt/snap hook/libSnaphook.so");
  // Value names come back in file order, with the default value listed as the empty name.
  EXPECT_EQ(reader.GetValueNames(), (std::vector<std::string>{"", "ThreadingModel"}));
}

// Lookups ignore case, but a stored name keeps its first spelling: writing NAME overwrites Name
// without renaming it. CurrentPath echoes the path exactly as passed to OpenKey.
TEST(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirFirstCase) {
  ScratchDir dir;
  TRegistry registry(dir / "registry.reg");
  ASSERT_TRUE(registry.OpenKey("Software\\Vendor", true));
  registry.WriteString("Name", "1");
  // The path resolves from the root key even while Software\Vendor is open, so Sub is created
  // under the existing key, as the later GetKeyNames shows.
  ASSERT_TRUE(registry.OpenKey("SOFTWARE\\vendor\\Sub", true));
  registry.CloseKey();
  ASSERT_TRUE(registry.OpenKey("software\\VENDOR", false));
  EXPECT_EQ(registry.CurrentPath(), "software\\VENDOR");
  registry.WriteString("NAME", "2");
  EXPECT_EQ(registry.ReadString("name"), "2");
  EXPECT_TRUE(registry.ValueExists("nAmE"));
  EXPECT_EQ(registry.GetValueNames(), std::vector<std::string>{"Name"});
  EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{"Sub"});
  EXPECT_TRUE(registry.KeyExists("SOFTWARE\\VENDOR\\SUB"));
  EXPECT_FALSE(registry.KeyExists("Software\\Vendor\\Sub\\Deeper"));
  // DeleteValue returns true only when something was removed, so a second delete of the same name
  // returns false.
  EXPECT_TRUE(registry.DeleteValue("NAME"));
  EXPECT_FALSE(registry.DeleteValue("NAME"));
  EXPECT_FALSE(registry.ValueExists("Name"));
}

TEST(RegistryTest, DeleteKeyRemovesTheWholeSubtreeOnly) {
  ScratchDir dir;
  TRegistry registry(dir / "registry.reg");
  registry.SetRootKey(HKEY::HKEY_CLASSES_ROOT);
  // Each OpenKey with create makes the missing intermediate keys, so Snaphook.IEMenu1 exists
  // although it is never named on its own.
  for (const char* key : {"Snaphook.IEMenu1\\Clsid", "Snaphook.IEMenu1\\Clsid\\Deeper", "Snaphook.Other"}) {
    ASSERT_TRUE(registry.OpenKey(key, true));
    registry.WriteString("", key);
  }
  registry.CloseKey();
  // The lower-case name still matches, and the key goes together with Clsid and Clsid\Deeper,
  // while its sibling Snaphook.Other stays.
  EXPECT_TRUE(registry.DeleteKey("snaphook.iemenu1"));
  EXPECT_FALSE(registry.KeyExists("Snaphook.IEMenu1\\Clsid"));
  EXPECT_FALSE(registry.KeyExists("Snaphook.IEMenu1"));
  EXPECT_TRUE(registry.KeyExists("Snaphook.Other"));
  EXPECT_FALSE(registry.DeleteKey("Snaphook.IEMenu1"));
  // The root key cannot be deleted and keeps existing.
  EXPECT_FALSE(registry.DeleteKey(""));
  EXPECT_TRUE(registry.KeyExists(""));
  // Another root key is another tree.
  registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
  // Snaphook.Other exists only under the classes root.
  EXPECT_FALSE(registry.DeleteKey("Snaphook.Other"));
}

// A missing file behaves as an empty registry. Reads, failed opens and opening the root key do not
// create it; only creating a real key writes the file, together with its missing folders.
TEST(RegistryTest, AMissingFileIsAnEmptyRegistryUntilAKeyIsCreated) {
  ScratchDir dir;
  const fs::path file = dir / "not/yet/registry.reg";
  TRegistry registry(file);
  EXPECT_FALSE(registry.KeyExists("Software"));
  EXPECT_FALSE(registry.OpenKey("Software", false));
  EXPECT_FALSE(registry.DeleteKey("Software"));
  EXPECT_TRUE(registry.OpenKey("", true));  // the root key always exists
  EXPECT_EQ(registry.ReadString("x"), "");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(registry.OpenKey("Software", true));
  EXPECT_TRUE(fs::exists(file));
}

// Names and data that the line-based text format cannot represent are rejected. Bad key paths make
// OpenKey return false, while bad value names or data make WriteString throw.
TEST(RegistryTest, RefusesWhatItCannotStore) {
  ScratchDir dir;
  TRegistry registry(dir / "registry.reg");
  // No key has been opened yet, so there is nowhere to write.
  EXPECT_THROW(registry.WriteString("x", "no key open"), ERegistryException);
  // A doubled backslash would make an empty path segment.
  EXPECT_FALSE(registry.OpenKey("a\\\\b", true));
  EXPECT_FALSE(registry.OpenKey("line\nbreak", true));
  ASSERT_TRUE(registry.OpenKey("Key", true));
  // The length-4 constructor keeps the embedded NUL. Each bad string is tried both as data and as
  // a value name.
  for (const std::string& bad : {std::string("two\nlines"), std::string("cr\r"), std::string("nul\0", 4)}) {
    EXPECT_THROW(registry.WriteString("x", bad), ERegistryException);
    EXPECT_THROW(registry.WriteString(bad, "x"), ERegistryException);
  }
  // A second object on the same file deletes the key while the first still has it open. The first
  // object's next write then fails, with a message that names the value.
  TRegistry other(dir / "registry.reg");
  EXPECT_TRUE(other.DeleteKey("Key"));
  try {
    registry.WriteString("x", "key deleted meanwhile");
    FAIL() << "no exception";
  } catch (const ERegistryException& error) {
    EXPECT_NE(std::string(error.what()).find("Failed to set data for 'x'"), std::string::npos) << error.what();
  }
  // The failed write does not recreate the deleted key.
  EXPECT_FALSE(registry.KeyExists("Key"));
}

TEST(RegistryTest, KeepsDwordAndHexValuesWhenRewriting) {
  ScratchDir dir;
  // The file uses CR LF line ends and holds dword and hex values that this class cannot read as
  // strings.
  const fs::path file = dir.WriteFile("registry.reg",
                                      "Windows Registry Editor Version 5.00\r\n\r\n"
                                      "[HKEY_CURRENT_USER\\App]\r\n\"n\"=dword:0000002a\r\n\"b\"=hex:01,02\r\n");
  TRegistry registry(file);
  ASSERT_TRUE(registry.OpenKey("App", false));
  // Reading a non-string value as a string throws rather than returning text.
  EXPECT_THROW(registry.ReadString("n"), ERegistryException);
  registry.WriteString("s", "text");
  // The rewrite keeps the other values verbatim and in order, switches the line ends to LF, and
  // appends the new value followed by a blank line.
  EXPECT_EQ(ScratchDir::ReadFile(file),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\App]\n\"n\"=dword:0000002a\n\"b\"=hex:01,02\n\"s\"=\"text\"\n\n");
  // Writing a string replaces the dword value, type included.
  registry.WriteString("n", "now a string");
  EXPECT_EQ(registry.ReadString("n"), "now a string");
}

TEST(RegistryTest, ASyntaxErrorIsReportedWithFileAndLineAndNeverOverwritten) {
  ScratchDir dir;
  const std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\App]\n\"path\"=\"C:\\dir\"\n";
  const fs::path file = dir.WriteFile("registry.reg", text);
  TRegistry registry(file);
  try {
    registry.KeyExists("App");
    FAIL() << "no exception";
  } catch (const ERegistryFileError& error) {
    // The error carries the file path and the 1-based line number, and its message starts with
    // file:line.
    EXPECT_EQ(error.File(), file.string());
    EXPECT_EQ(error.Line(), 4);
    EXPECT_EQ(std::string(error.what()).rfind(file.string() + ":4: unknown escape", 0), 0u) << error.what();
  }
  // Writes keep failing with the same error, so the unparsed file is never overwritten and its
  // bytes stay exactly as written.
  EXPECT_THROW(registry.OpenKey("Other", true), ERegistryFileError);
  EXPECT_THROW(registry.DeleteKey("App"), ERegistryFileError);
  EXPECT_EQ(ScratchDir::ReadFile(file), text);
}

TEST(RegistryTest, DefaultFileFollowsTheEnvironment) {
  // SNAPHOOK_REGISTRY wins when it is non-empty. Otherwise XDG_CONFIG_HOME/snaphook/registry.reg
  // is used, but only when XDG_CONFIG_HOME is absolute; in every other case the file is
  // HOME/.config/snaphook/registry.reg.
  const struct {
    const char* registry;
    const char* config_home;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/etc/other.reg", "/cfg", "/home/me", "/etc/other.reg"},
      {"", "/cfg", "/home/me", "/cfg/snaphook/registry.reg"},
      {nullptr, "/cfg", "/home/me", "/cfg/snaphook/registry.reg"},
      {nullptr, "", "/home/me", "/home/me/.config/snaphook/registry.reg"},
      {nullptr, nullptr, "/home/me", "/home/me/.config/snaphook/registry.reg"},
      {nullptr, "relative/cfg", "/home/me", "/home/me/.config/snaphook/registry.reg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The three guards restore the environment at the end of each iteration, so cases cannot leak
    // into each other.
    ScopedEnv registry("SNAPHOOK_REGISTRY", c.registry);
    ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultRegistryFile(), fs::path(c.expected));
    // A default-constructed TRegistry picks the same file.
    EXPECT_EQ(TRegistry().FileName(), fs::path(c.expected));
  }
}

// Changes go to a temporary file named by appending .tmp to the registry file name, which then
// replaces the target.
TEST(RegistryTest, AFailedWriteLeavesThePreviousFileIntact) {
  ScratchDir dir;
  const fs::path file = dir / "registry.reg";
  TRegistry registry(file);
  ASSERT_TRUE(registry.OpenKey("App", true));
  registry.WriteString("v", "old");
  const std::string before = ScratchDir::ReadFile(file);
  fs::create_directory(dir / "registry.reg.tmp");  // the temporary file cannot be created

  // While the temporary file cannot be made, a write throws and create or delete calls return
  // false. The file and the value read back both stay unchanged.
  EXPECT_THROW(registry.WriteString("v", "new"), ERegistryException);
  EXPECT_FALSE(registry.OpenKey("Other", true));
  EXPECT_FALSE(registry.DeleteKey("App"));
  EXPECT_EQ(ScratchDir::ReadFile(file), before);
  EXPECT_EQ(registry.ReadString("v"), "old");

  // Once the blocker is gone the write succeeds and leaves no temporary file behind.
  fs::remove(dir / "registry.reg.tmp");
  registry.WriteString("v", "new");
  EXPECT_EQ(registry.ReadString("v"), "new");
  EXPECT_FALSE(fs::exists(dir / "registry.reg.tmp"));
}

TEST(RegistryTest, WritesThroughASymbolicLinkAndKeepsTheFileMode) {
  ScratchDir dir;
  const fs::path target = dir / "real/registry.reg";
  // The temporary object creates both the file and its folder.
  TRegistry(target).OpenKey("App", true);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  fs::create_symlink(target, dir / "link.reg");
  TRegistry registry(dir / "link.reg");
  ASSERT_TRUE(registry.OpenKey("App", false));
  // The write goes to the link's target. The link stays a link, and the target keeps the 0640 mode
  // set before the write.
  registry.WriteString("v", "through the link");
  EXPECT_TRUE(fs::is_symlink(dir / "link.reg"));
  EXPECT_NE(ScratchDir::ReadFile(target).find("through the link"), std::string::npos);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));

  // A relative dangling link resolves from the link's folder. Creating a key makes the missing
  // folders and the target file and leaves the link in place.
  fs::create_symlink("not/yet/registry.reg", dir / "dangling.reg");
  ASSERT_TRUE(TRegistry(dir / "dangling.reg").OpenKey("App", true));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.reg"));
  EXPECT_TRUE(fs::is_regular_file(dir / "not/yet/registry.reg"));
}

// Runs `work` in a child process; its exit status is 0 when work returned true.
pid_t RunChild(const std::function<bool()>& work) {
  const pid_t pid = ::fork();
  // Exceptions are caught in the child so that none unwind into the parent's copied test code.
  // _exit ends the child without running exit handlers.
  if (pid == 0) {
    bool ok = false;
    try {
      ok = work();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  // Returns -1 if fork fails, which ChildSucceeded counts as a failure.
  return pid;
}

bool ChildSucceeded(pid_t pid) {
  int status = 0;
  // The child counts as successful only when it exited normally with status 0; a crash or a signal
  // fails the check.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two processes each write 40 values of 200 bytes under their own key while a third process polls
// the raw file. Every write must survive, and every snapshot the reader sees must be whole.
TEST(RegistryTest, ConcurrentProcessesLoseNoWriteAndReadersSeeWholeFiles) {
  ScratchDir dir;
  const fs::path file = dir / "registry.reg";
  constexpr int kWrites = 40;
  const auto writer = [&](const std::string& prefix) {
    // prefix is captured by value because the argument is temporary. file and kWrites are captured
    // by reference, which stays valid because the forked child has its own copy of this frame.
    return [&, prefix] {
      TRegistry registry(file);
      for (int i = 0; i < kWrites; ++i) {
        if (!registry.OpenKey("Shared\\" + prefix, true)) return false;
        registry.WriteString(prefix + std::to_string(i), std::string(200, 'x'));
      }
      return true;
    };
  };
  // Reads the bytes without the lock, as after a crash: the file must always
  // be whole, so it parses and never holds fewer values than before.
  const auto reader = [&] {
    std::size_t seen = 0;
    for (int i = 0; i < 20 * kWrites; ++i) {
      // The reader can start before either writer has created the file.
      if (!fs::exists(file)) continue;
      const RegParseResult parsed = ParseRegistryText(ScratchDir::ReadFile(file));
      if (parsed.error) return false;
      std::size_t now = 0;
      for (const char* key : {"a", "b"}) {
        // The writers never set a root key, so their values land under the current-user hive that
        // the reader checks.
        if (const RegKey* found = parsed.document.FindKey(Hive::CurrentUser, {"Shared", key})) {
          now += found->values.size();
        }
      }
      // A total below the previous snapshot would mean a write was lost or an older file replaced
      // a newer one.
      if (now < seen) return false;
      seen = now;
    }
    return true;
  };
  const pid_t a = RunChild(writer("a"));
  const pid_t b = RunChild(writer("b"));
  const pid_t r = RunChild(reader);
  EXPECT_TRUE(ChildSucceeded(a));
  EXPECT_TRUE(ChildSucceeded(b));
  EXPECT_TRUE(ChildSucceeded(r));

  TRegistry registry(file);
  // After all children exit, each key must hold exactly 40 values, so neither writer's rewrite
  // dropped the other's additions.
  for (const std::string prefix : {"a", "b"}) {
    ASSERT_TRUE(registry.OpenKey("Shared\\" + prefix, false));
    EXPECT_EQ(registry.GetValueNames().size(), static_cast<std::size_t>(kWrites));
  }
}

}  // namespace
}  // namespace snaphook::registry
