/*
 * Tests the file helpers: path splitting, existence checks, single-level CreateDir, CopyFile with
 * its overwrite flag, ReadTextFile and WriteTextFileAtomic. Each test works inside a ScratchDir.
 * Failures show up as false returns from the boolean helpers and as EFOpenError or EFCreateError
 * from the read and write helpers. ScopedFaultInjector installs a predicate on an operation and a
 * path for as long as it lives, so each step of the atomic write can be failed in turn. The tests
 * then check that no partial or temporary file is left behind.
 */
#include "platform/fs/files.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs/faults.h"
#include "platform/toolkit/exceptions.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::fs {
namespace {

using snaphook::testing::ScratchDir;

// Lists the names in a folder. Iteration order is unspecified, so callers compare only against
// single-entry results.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The name is whatever follows the last '/', '\\' or ':'. The extension is the name's last dot
// onward, including the dot. A name that starts with its only dot is all extension, and a trailing
// separator leaves both name and extension empty.
TEST(FileNameTest, SplitsAtSlashBackslashAndColon) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"/lib/workplace/A", "A", ""},
      {"C:\\Lib\\workplace\\photo[1].jpg", "photo[1].jpg", ".jpg"},
      {"C:name.GIF", "name.GIF", ".GIF"},
      {"plain", "plain", ""},
      {"dir.d/file", "file", ""},  // a dot in a folder is no extension
      {"a/b.tar.gz", "b.tar.gz", ".gz"},
      {"a/.hidden", ".hidden", ".hidden"},
      {"a/trailing/", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
}

TEST(FilesTest, ExistenceTestsTellFilesFromFolders) {
  ScratchDir dir;
  const std::string file = dir.WriteFile("f.txt", "x").string();
  const std::string folder = dir.path().string();
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_FALSE(FileExists(folder));
  EXPECT_FALSE(FileExists(folder + "/missing"));
  EXPECT_FALSE(DirectoryExists(""));
  // A path holding an embedded NUL must report false rather than test the shortened path "f".
  EXPECT_FALSE(FileExists(std::string("f\0x", 3)));
}

TEST(FilesTest, CreateDirMakesOneLevelOnly) {
  ScratchDir dir;
  const std::string base = dir.path().string();
  // The parent "a" does not exist yet, so this fails and must not create the intermediate level.
  EXPECT_FALSE(CreateDir(base + "/a/b"));
  EXPECT_FALSE(DirectoryExists(base + "/a"));
  EXPECT_TRUE(CreateDir(base + "/a"));
  EXPECT_FALSE(CreateDir(base + "/a"));  // already there
  EXPECT_TRUE(CreateDir(base + "/a/b"));
}

TEST(FilesTest, CopyFileRefusesToOverwriteWhenAsked) {
  ScratchDir dir;
  const std::string source = dir.WriteFile("s.bin", std::string("a\0b", 3)).string();
  const std::string target = dir.WriteFile("t.bin", "old").string();
  // With the fail-if-exists flag set and the target present, the copy fails and leaves the old
  // content intact.
  EXPECT_FALSE(CopyFile(source, target, true));
  EXPECT_EQ(ScratchDir::ReadFile(target), "old");
  EXPECT_TRUE(CopyFile(source, target, false));
  EXPECT_EQ(ScratchDir::ReadFile(target), std::string("a\0b", 3));

  const std::string fresh = (dir / "fresh.bin").string();
  EXPECT_TRUE(CopyFile(source, fresh, true));
  EXPECT_EQ(ScratchDir::ReadFile(fresh), std::string("a\0b", 3));
  // A missing source, a folder as source and a target in a missing folder all fail. The two checks
  // below make sure no empty target file is left.
  EXPECT_FALSE(CopyFile((dir / "missing").string(), (dir / "m2").string(), true));
  EXPECT_FALSE(CopyFile(dir.path().string(), (dir / "m3").string(), true));  // a folder
  EXPECT_FALSE(CopyFile(source, (dir / "no/such/folder/x").string(), true));
  EXPECT_FALSE(FileExists((dir / "m2").string()));
  EXPECT_FALSE(FileExists((dir / "m3").string()));

  // Copying a file onto itself (directly or through a link) leaves it whole.
  std::filesystem::create_symlink(target, dir / "link.bin");
  // A file copied onto itself, or onto itself through a symlink, is refused rather than truncated.
  // The read below confirms the bytes survive.
  EXPECT_FALSE(CopyFile(target, target, false));
  EXPECT_FALSE(CopyFile((dir / "link.bin").string(), target, false));
  EXPECT_EQ(ScratchDir::ReadFile(target), std::string("a\0b", 3));
}

TEST(FilesTest, ReadTextFileReturnsAllBytesOrRaisesOpenError) {
  ScratchDir dir;
  // 200000 bytes with a NUL at byte 100 check that the reader neither stops at a NUL nor drops
  // data past one read chunk.
  std::string big(200000, 'x');
  big[100] = '\0';
  const std::string file = dir.WriteFile("big.txt", big).string();
  EXPECT_EQ(ReadTextFile(file), big);
  // Both a missing path and a folder raise EFOpenError, with the path appended to the message.
  for (const std::string& bad : {(dir / "missing").string(), dir.path().string()}) {
    try {
      ReadTextFile(bad);
      ADD_FAILURE() << bad;
    } catch (const toolkit::EFOpenError& error) {
      EXPECT_EQ(error.Message(), "Cannot open file " + bad);
    }
  }
}

TEST(FilesTest, AtomicWriteCreatesReplacesAndKeepsPermissions) {
  ScratchDir dir;
  const std::string file = (dir / "Album.alb").string();
  WriteTextFileAtomic(file, "one\r\n");
  EXPECT_EQ(ScratchDir::ReadFile(file), "one\r\n");
  // Mode 0640 is set between writes; the replacement must carry the same permission bits.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  WriteTextFileAtomic(file, "two\r\n");
  EXPECT_EQ(ScratchDir::ReadFile(file), "two\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Only the target remains, so the temporary file used for the atomic write was renamed away or
  // removed.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Album.alb"});
}

TEST(FilesTest, AtomicWriteFailuresRaiseCreateErrorAndKeepTheOldFile) {
  ScratchDir dir;
  const std::string missing_folder = (dir / "nowhere/Album.alb").string();
  EXPECT_THROW(WriteTextFileAtomic(missing_folder, "x"), toolkit::EFCreateError);
  EXPECT_THROW(WriteTextFileAtomic(dir.path().string(), "x"), toolkit::EFCreateError);

  const std::string file = dir.WriteFile("photo.alb", "old\r\n").string();
  // Each step of the atomic write is failed in turn: creating the temporary file, writing, syncing
  // and renaming.
  for (FsOperation step : {FsOperation::kAtomicCreateTemp, FsOperation::kAtomicWrite,
                           FsOperation::kAtomicSync, FsOperation::kAtomicRename}) {
    // The predicate fails only the chosen step, and only for this target path.
    ScopedFaultInjector fail([step, &file](FsOperation operation, const std::string& path) {
      return operation == step && path == file;
    });
    try {
      WriteTextFileAtomic(file, "new\r\n");
      ADD_FAILURE() << "step " << static_cast<int>(step);
    } catch (const toolkit::EFCreateError& error) {
      EXPECT_EQ(error.Message(), "Cannot create file " + file);
    }
    // Whichever step failed, the old content stays and no temporary file is left in the folder.
    EXPECT_EQ(ScratchDir::ReadFile(file), "old\r\n");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"photo.alb"});
  }
  WriteTextFileAtomic(file, "new\r\n");  // the guard is gone again
  EXPECT_EQ(ScratchDir::ReadFile(file), "new\r\n");
}

TEST(FaultInjectorTest, GuardsNestAndTargetSingleOperations) {
  ScratchDir dir;
  const std::string file = dir.WriteFile("a.txt", "a").string();
  {
    // The outer guard fails every ReadTextFile call.
    ScopedFaultInjector outer([](FsOperation operation, const std::string&) {
      return operation == FsOperation::kReadFile;
    });
    EXPECT_THROW(ReadTextFile(file), toolkit::EFOpenError);
    {
      ScopedFaultInjector inner([](FsOperation operation, const std::string&) {
        return operation == FsOperation::kCopyFile || operation == FsOperation::kCreateDir;
      });
      // Inside the inner guard the read succeeds, so the innermost guard alone decides while it
      // lives rather than combining with the outer one.
      EXPECT_EQ(ReadTextFile(file), "a");
      EXPECT_FALSE(CopyFile(file, (dir / "b.txt").string(), true));
      EXPECT_FALSE(CreateDir((dir / "d").string()));
    }
    // Leaving the inner scope restores the outer guard, and leaving both removes injection
    // entirely.
    EXPECT_THROW(ReadTextFile(file), toolkit::EFOpenError);
  }
  EXPECT_EQ(ReadTextFile(file), "a");
}

}  // namespace
}  // namespace snaphook::fs
