/*
 * Tests TMemoryStream seeking, short reads, resizing and writes past the end, plus TFileStream
 * round trips and the exceptions raised when a file cannot be opened or created.
 */
#include "platform/toolkit/stream.h"

#include <gtest/gtest.h>

#include "platform/toolkit/exceptions.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::toolkit {
namespace {

TEST(StreamTest, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  EXPECT_EQ(stream.Size(), 6);
  EXPECT_EQ(stream.Seek(2, TSeekOrigin::soBeginning), 2);
  char two[2];
  stream.ReadBuffer(two, 2);
  EXPECT_EQ(std::string(two, 2), "cd");
  // Seeking -1 from the end of 6 bytes lands at 5.
  EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soEnd), 5);
  char rest[4];
  // Read returns the count it actually got, while ReadBuffer throws EReadError when it comes up
  // short.
  EXPECT_EQ(stream.Read(rest, 4), 1);
  EXPECT_THROW(stream.ReadBuffer(rest, 1), EReadError);
  // Shrinking below the current position pulls the position back to the new size.
  stream.SetSize(3);
  EXPECT_EQ(stream.Position(), 3);

  // A write that starts inside the data and runs past its end, then one
  // after a gap, which reads as zeros.
  stream.SetPosition(1);
  stream.WriteBuffer("XYZW", 4);
  stream.SetPosition(8);
  stream.WriteBuffer("q", 1);
  // The write from offset 1 overwrote "bc" and grew the data to 5 bytes; the gap from 5 to 7 reads
  // as zeros.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 9), std::string("aXYZW\0\0\0q", 9));
}

TEST(StreamTest, FileStreamRoundTripsAndReportsPlatformErrors) {
  testing::ScratchDir dir;
  const std::string name = (dir / "data.bin").string();
  {
    // The scope closes the file before it is reopened for reading.
    TFileStream out(name, TFileMode::fmCreate);
    out.WriteBuffer("hello", 5);
  }
  TFileStream in(name, TFileMode::fmOpenRead, TShareMode::fmShareDenyWrite);
  EXPECT_EQ(in.Size(), 5);
  TMemoryStream copy;
  // A count of 0 copies the whole source from its start.
  copy.CopyFrom(in, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Memory()), 5), "hello");

  const std::string missing = (dir / "missing.bin").string();
  try {
    TFileStream(missing, TFileMode::fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + missing);
  }
  const std::string nowhere = (dir / "no-folder" / "x.bin").string();
  try {
    TFileStream(nowhere, TFileMode::fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + nowhere);
  }
}

}  // namespace
}  // namespace snaphook::toolkit
