/*
 * Tests StickyReader over a byte vector and StreamStickyReader over a stream. Both read
 * fixed-width integers in either byte order, and after a read runs past the end they stay failed,
 * returning zero and zero-filling output. Count and Vector refuse sizes that the remaining bytes
 * or a cap cannot hold. Sub and Window give bounded readers with their own failure flags, and the
 * stream reader honours a byte limit and writes its position back on SyncStream.
 */
#include "platform/toolkit/sticky_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolkit/stream.h"

namespace snaphook::toolkit {
namespace {

// 13 bytes in all.
const std::vector<uint8_t> kFields = {
    0x01,                    // U8
    0x34, 0x12,              // U16LE 0x1234
    0x12, 0x34,              // U16BE 0x1234
    0x78, 0x56, 0x34, 0x12,  // U32LE 0x12345678
    0xff, 0xff, 0xff, 0xfe,  // I32BE -2
};

// A template, so the same checks run on both reader types.
template <typename Reader>
void ExpectLayoutThenStickyEnd(Reader& in) {
  EXPECT_EQ(in.U8(), 0x01);
  EXPECT_EQ(in.U16LE(), 0x1234);
  EXPECT_EQ(in.U16BE(), 0x1234);
  EXPECT_EQ(in.U32LE(), 0x12345678u);
  EXPECT_EQ(in.I32BE(), -2);
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.U16LE(), 0);  // past the end
  EXPECT_FALSE(in.ok());
  uint8_t out[2] = {7, 7};
  EXPECT_FALSE(in.Read(out, 2));
  EXPECT_EQ(out[0], 0);  // a failed read never leaves stale bytes
}

TEST(StickyReader, ReadsTheLayoutAndStaysFailedAfterTheEnd) {
  StickyReader span_reader(kFields);
  ExpectLayoutThenStickyEnd(span_reader);

  TMemoryStream stream;
  stream.WriteBuffer(kFields.data(), static_cast<int64_t>(kFields.size()));
  stream.SetPosition(0);
  StreamStickyReader stream_reader(stream);
  ExpectLayoutThenStickyEnd(stream_reader);
}

TEST(StickyReader, RefusesCountsAndVectorsTheDataCannotHold) {
  StickyReader in(kFields);
  // Three 4-byte elements need 12 of the 13 bytes, within the limit of 100, so the count is
  // returned.
  EXPECT_EQ(in.Count(3, 4, 100), 3u);
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.Count(4, 4, 100), 0u);  // 16 bytes needed, 13 left
  EXPECT_FALSE(in.ok());

  StickyReader limited(kFields);
  // 14 bytes are asked for but only 13 remain.
  EXPECT_TRUE(limited.Vector(14).empty());
  EXPECT_FALSE(limited.ok());
  StickyReader capped(kFields);
  // The 8 bytes exist but exceed the cap of 4.
  EXPECT_TRUE(capped.Vector(8, 4).empty());
  EXPECT_FALSE(capped.ok());
}

TEST(StickyReader, SubReadersAndWindowsStayInsideTheirBytes) {
  StickyReader in(kFields);
  // The sub-reader takes the next 3 bytes and moves the parent past them.
  StickyReader sub = in.Sub(3);
  EXPECT_EQ(in.Position(), 3u);
  EXPECT_EQ(sub.U8(), 0x01);
  EXPECT_EQ(sub.U16LE(), 0x1234);
  EXPECT_EQ(sub.U8(), 0);
  EXPECT_FALSE(sub.ok());
  EXPECT_TRUE(in.ok());  // the sub-reader's failure stays its own

  // The window reads bytes 9 to 12 by absolute offset without moving the parent.
  EXPECT_EQ(in.Window(9, 4).I32BE(), -2);
  EXPECT_EQ(in.Position(), 3u);
  // Offset 10 plus 4 bytes ends at 14, beyond the 13 bytes.
  EXPECT_FALSE(in.Window(10, 4).ok());
  // Unlike a window, a sub-reader that runs past the end also marks the parent as failed.
  EXPECT_FALSE(in.Sub(100).ok());
  EXPECT_FALSE(in.ok());
}

TEST(StreamStickyReader, HonoursItsLimitSkipsAndHandsTheStreamBack) {
  TMemoryStream stream;
  std::vector<uint8_t> big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  stream.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  stream.SetPosition(10);

  // The limit counts bytes from the stream's current position, 10.
  StreamStickyReader in(stream, 150000);
  EXPECT_EQ(in.U8(), big[10]);
  EXPECT_TRUE(in.Skip(100000));  // beyond the first buffer
  // Reading one byte and skipping 100000 from offset 10 leaves the reader at offset 100011.
  EXPECT_EQ(in.U8(), big[100011]);
  in.SyncStream();
  EXPECT_EQ(stream.Position(), 100012);
  // 1 + 100000 + 1 = 100002 bytes are consumed of the 150000 limit.
  EXPECT_EQ(in.Left(), 150000u - 100002u);
  EXPECT_FALSE(in.Skip(150000));
  EXPECT_FALSE(in.ok());
}

}  // namespace
}  // namespace snaphook::toolkit
