/*
 * Tests TTempFile, the system temp folder lookup, ForceDirectories, the 64-bit file mapping
 * helpers and the physical memory query. A temp file is created under a folder, made on demand,
 * and is already unlinked once Create returns. It stays readable and writable through its handle,
 * and a killed process leaves nothing behind. The mapping test grows a sparse file past 4 GiB,
 * maps an aligned view near its end and checks that writes reach the file.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/fs/file_mapping.h"
#include "platform/fs/memory_status.h"
#include "platform/fs/temp_file.h"
#include "platform/toolkit/exceptions.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::fs {
namespace {

// The folder "x/y" does not exist yet, so Create must make the missing levels.
TEST(TempFileTest, FilesWithThePrefixThatNeverShowInTheirFolder) {
  testing::ScratchDir scratch;
  const std::string folder = (scratch / "x/y").string();
  TTempFile first;
  TTempFile second;
  ASSERT_TRUE(first.Create(folder));
  ASSERT_TRUE(second.Create(folder));
  const std::filesystem::path name(first.FileName());
  EXPECT_EQ(name.parent_path(), scratch / "x/y");
  EXPECT_EQ(name.filename().string().rfind("ravadiv", 0), 0u);
  // Open and usable, yet nothing in the folder could outlive the process.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  ASSERT_EQ(::pwrite(first.Handle(), "a", 1, 0), 1);
  ASSERT_EQ(::pwrite(second.Handle(), "b", 1, 0), 1);
  char byte = 0;
  ASSERT_EQ(::pread(first.Handle(), &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'a');
  first.Close();
  EXPECT_FALSE(first.IsOpen());
}

// The child creates a 1 MiB temp file and kills itself. Exit code 1 means creation failed, and 2
// means the kill did not land, so the parent requires death by SIGKILL before checking the folder.
TEST(TempFileTest, AKilledProcessLeavesNoTemporaryFile) {
  testing::ScratchDir scratch;
  const std::string folder = scratch.path().string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TTempFile file;
    if (!file.Create(folder) || ::ftruncate(file.Handle(), 1 << 20) != 0) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child could not create its file";
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// TMPDIR picks the folder when Create gets an empty path; with TMPDIR unset the fallback is
// "/tmp". The caller's TMPDIR is restored at the end.
TEST(TempFileTest, DefaultFolderIsTmpdir) {
  testing::ScratchDir scratch;
  const char* saved = std::getenv("TMPDIR");
  const std::string old = saved ? saved : "";
  setenv("TMPDIR", scratch.path().c_str(), 1);
  EXPECT_EQ(SystemTempDirectory(), scratch.path().string());
  TTempFile file;
  EXPECT_TRUE(file.Create(""));
  EXPECT_EQ(std::filesystem::path(file.FileName()).parent_path(), scratch.path());
  unsetenv("TMPDIR");
  EXPECT_EQ(SystemTempDirectory(), "/tmp");
  if (saved) setenv("TMPDIR", old.c_str(), 1);
}

// An empty path raises the toolkit exception with the message checked below, while a trailing
// slash still creates every level.
TEST(TempFileTest, ForceDirectoriesRefusesAnEmptyPath) {
  try {
    ForceDirectories("");
    FAIL() << "no exception";
  } catch (const toolkit::Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot Create Directory");
  }
  testing::ScratchDir scratch;
  ForceDirectories((scratch / "a/b/").string());
  EXPECT_TRUE(std::filesystem::is_directory(scratch / "a/b"));
}

// 5 GiB needs 64-bit sizes and offsets. The view starts at an offset aligned down to the view
// granularity near the end of the file.
TEST(FileMappingTest, SixtyFourBitSizesAndAlignedViews) {
  testing::ScratchDir scratch;
  TTempFile file;
  ASSERT_TRUE(file.Create(scratch.path().string()));
  const uint64_t five_gib = uint64_t{5} << 30;  // sparse: no blocks are reserved
  ASSERT_EQ(SetEndOfFile(file.Handle(), five_gib), static_cast<int64_t>(five_gib));

  const uint64_t offset = AlignDownToViewGranularity(five_gib - 100);
  EXPECT_EQ(offset % kMapViewGranularity, 0u);
  // The offset plus 4096 is not a multiple of the granularity, so MapView refuses it and returns
  // null.
  EXPECT_EQ(MapView(file.Handle(), offset + 4096, 10, TViewAccess::ReadWrite), nullptr);
  auto* view = static_cast<uint8_t*>(MapView(file.Handle(), offset, 65536, TViewAccess::ReadWrite));
  ASSERT_NE(view, nullptr);
  view[65535] = 0x5A;
  UnmapView(view, 65536);
  uint8_t byte = 0;
  // Reading the byte back through the handle shows that the write through the mapping reached the
  // file.
  ASSERT_EQ(pread(file.Handle(), &byte, 1, static_cast<off_t>(offset + 65535)), 1);
  EXPECT_EQ(byte, 0x5A);

  EXPECT_TRUE(HasFreeSpace(file.Handle(), 1 << 20));
  // 2 to the power 62 bytes of free space cannot be reported, so HasFreeSpace must say no.
  EXPECT_FALSE(HasFreeSpace(file.Handle(), uint64_t{1} << 62));  // no disk that large
}

TEST(MemoryStatusTest, ReportsSomeFreeMemory) { EXPECT_GT(AvailablePhysicalMemory(), 0u); }

}  // namespace
}  // namespace snaphook::fs
