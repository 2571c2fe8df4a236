/*
 * Tests the imaging storage containers: the typed and fixed-size record lists, the growing byte
 * array, a stream that only counts, the marker list and the integer hash set. Each test builds its
 * own container, drives it through adds, deletes, resizes or copies, and checks counts, contents,
 * the change flag and positions. Bad sizes and indices are expected to raise toolkit::EListError
 * rather than be clamped. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/storage/iebytearray.h"
#include "imaging/storage/iehash.h"
#include "imaging/storage/ielists.h"
#include "imaging/storage/iemarkers.h"
#include "imaging/storage/nulstream.h"
#include "platform/toolkit/exceptions.h"
#include "platform/toolkit/stream.h"

namespace snaphook {
namespace {

using toolkit::TSeekOrigin;

// Copies each item from 0 to Count() - 1 into a vector, so that a whole list can be checked in one
// EXPECT_EQ.
std::vector<int32_t> Items(const TIEIntegerList& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Items(i));
  return out;
}

TEST(IEListTest, AddDeleteKeepOrderAndMarkChanges) {
  TIEIntegerList list;
  EXPECT_EQ(list.ItemSize(), 4);
  for (int32_t v : {10, 20, 30, 40}) list.Add(v);
  // Add sets bit 0 of Changed; only that bit is asserted, so other bits may hold anything.
  EXPECT_EQ(list.Changed() & 1, 1);
  // Clearing the flag here lets the next check show that ignored deletes leave it alone.
  list.SetChanged(0);

  // -1 is negative and 4 equals Count, so both are out of range; Delete ignores them without
  // throwing and without marking a change.
  for (int32_t ignored : {-1, 4}) list.Delete(ignored);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(list.Changed(), 0);

  // After index 0 goes the list is 20, 30, 40, so the Delete(1) that follows removes 30 and leaves
  // 20, 40.
  list.Delete(0);
  list.Delete(1);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{20, 40}));
  EXPECT_EQ(list.Changed() & 1, 1);

  list.SetCount(3);  // grows, keeping the first items
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0), 20);
  EXPECT_EQ(list.Items(1), 40);
  list.SetCount(1);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{20}));
  // A negative count is rejected with an exception rather than treated as zero.
  EXPECT_THROW(list.SetCount(-1), toolkit::EListError);
}

TEST(IEListTest, ClearAndAssignCoverExtraValues) {
  TIEDoubleList source;
  source.Add(1.5);
  source.Add(-2.25);
  // ExtraValues are held apart from the items; Assign copies them and Clear resets them to zero.
  source.ExtraValues[0] = 7.0;
  source.ExtraValues[3] = 9.5;

  TIEDoubleList copy;
  copy.Add(99.0);
  // Assign replaces the earlier 99.0 instead of appending, so the count is 2, not 3.
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0), 1.5);
  EXPECT_EQ(copy.Items(1), -2.25);
  EXPECT_EQ(copy.ExtraValues[0], 7.0);
  EXPECT_EQ(copy.ExtraValues[3], 9.5);
  // The change flag is copied along with the items.
  EXPECT_EQ(copy.Changed(), source.Changed());

  copy.Assign(nullptr);  // nothing happens
  EXPECT_EQ(copy.Count(), 2);

  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
  // Clear also resets the change flag.
  EXPECT_EQ(copy.Changed(), 0);
  EXPECT_EQ(copy.ExtraValues[0], 0.0);
  EXPECT_EQ(copy.ExtraValues[3], 0.0);

  // A typed list never takes a block laid out for another item size.
  TIEIntegerList integers;
  EXPECT_THROW(integers.Assign(&source), toolkit::EListError);
}

TEST(IEListTest, RecordListHoldsFixedSizeRecords) {
  struct Span {
    int32_t x1, x2, y, direction;
  };
  // The item size comes from the constructor, here sizeof(Span) = 16 bytes (four int32 fields).
  TIERecordList stack(sizeof(Span));
  EXPECT_EQ(stack.ItemSize(), 16);
  for (int32_t i = 0; i < 5; ++i) {
    const Span span{i, i + 10, i * 2, -1};
    // Add copies the record's bytes and returns the new index, 0 to 4 in turn.
    EXPECT_EQ(stack.Add(&span), i);
  }
  // Removing index 2 moves later records down: Count becomes 4, index 2 holds the record with x1 3
  // and the last holds the one with x1 4.
  stack.Delete(2);
  Span last;
  std::memcpy(&last, stack.ItemPointer(stack.Count() - 1), sizeof last);
  EXPECT_EQ(last.x1, 4);
  Span third;
  std::memcpy(&third, stack.ItemPointer(2), sizeof third);
  EXPECT_EQ(third.x1, 3);

  TIERecordList copy(4);
  // The copy was built for 4-byte items but takes the source's 16-byte size, unlike the typed list
  // that throws on a size mismatch.
  copy.Assign(&stack);
  EXPECT_EQ(copy.ItemSize(), 16);
  EXPECT_EQ(std::memcmp(copy.ItemPointer(0), stack.ItemPointer(0), 4 * 16), 0);
  // A record size of zero is refused.
  EXPECT_THROW(TIERecordList(0), toolkit::EListError);
}

TEST(IEByteArrayTest, GrowsInBlockStepsAndShrinksOnlyWellBelowCapacity) {
  TIEByteArray bytes;
  EXPECT_EQ(bytes.Size(), 0);
  // A new array already holds one block of 8192 bytes.
  EXPECT_EQ(bytes.Capacity(), 8192);
  const uint8_t* first_block = bytes.Data();
  for (int i = 0; i < 8192; ++i) bytes.AddByte(static_cast<uint8_t>(i));
  // Filling exactly to capacity does not reallocate, so the data pointer stays the same.
  EXPECT_EQ(bytes.Data(), first_block);
  EXPECT_EQ(bytes.Capacity(), 8192);

  bytes.AddByte(0xAB);
  EXPECT_EQ(bytes.Size(), 8193);
  // The 8193rd byte grows the capacity to the new size plus one block: 8193 + 8192 = 16385; the
  // earlier bytes are kept.
  EXPECT_EQ(bytes.Capacity(), 16385);
  EXPECT_EQ(bytes.Data()[8191], static_cast<uint8_t>(8191));
  EXPECT_EQ(bytes.Data()[8192], 0xAB);

  bytes.SetSize(9000);  // grows inside the block
  EXPECT_EQ(bytes.Capacity(), 16385);
  bytes.SetSize(8193);  // not below capacity - BlockSize: block kept
  EXPECT_EQ(bytes.Capacity(), 16385);
  bytes.SetSize(8000);  // below it: the block shrinks, keeping the bytes
  // Shrinking gives a capacity of size plus one block, 8000 + 8192 = 16192.
  EXPECT_EQ(bytes.Capacity(), 8000 + 8192);
  EXPECT_EQ(bytes.Data()[7999], static_cast<uint8_t>(7999));

  struct Case {
    int64_t grow_to;
    int64_t expected_capacity_after_zero;
  };
  // Both a small growth (100) and one past several blocks (31808) come back to a single 8192-byte
  // block after SetSize(0).
  for (const Case& c : {Case{100, 8192}, Case{40000 - 8192, 8192}}) {
    TIEByteArray array;
    array.SetSize(c.grow_to);
    array.SetSize(0);
    EXPECT_EQ(array.Size(), 0);
    EXPECT_EQ(array.Capacity(), c.expected_capacity_after_zero) << c.grow_to;
  }
}

TEST(IEByteArrayTest, AppendFromStreamKeepsOnlyWhatArrived) {
  toolkit::TMemoryStream source;
  source.WriteBuffer("abcdef", 6);
  source.SetPosition(0);
  TIEByteArray bytes;
  bytes.AddByte('>');
  // Appends at most the requested 4 bytes and returns how many it got.
  EXPECT_EQ(bytes.AppendFromStream(source, 4), 4);
  // Only 2 bytes remain, so 2 is returned and the array grows by 2, not 10; the leading '>' stays
  // in front.
  EXPECT_EQ(bytes.AppendFromStream(source, 10), 2);
  ASSERT_EQ(bytes.Size(), 7);
  EXPECT_EQ(std::memcmp(bytes.Data(), ">abcdef", 7), 0);
  // At the end of the source nothing arrives, 0 is returned and the size is unchanged.
  EXPECT_EQ(bytes.AppendFromStream(source, 10), 0);
  EXPECT_EQ(bytes.Size(), 7);
}

TEST(TNulStreamTest, CountsWithoutStoring) {
  TNulStream stream;
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.Size(), 0);
  // A null buffer is accepted; the write only advances the count by 10.
  EXPECT_EQ(stream.Write(nullptr, 10), 10);
  // Seek returns the new position.
  EXPECT_EQ(stream.Seek(4, TSeekOrigin::soBeginning), 4);
  EXPECT_EQ(stream.Position(), 4);
  // The size stays at the furthest point reached, 10, after seeking back to 4.
  EXPECT_EQ(stream.Size(), 10);

  char buffer[3] = {'x', 'y', 'z'};
  // Read reports all 3 bytes and moves the position from 4 to 7.
  EXPECT_EQ(stream.Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "xyz");  // untouched
  EXPECT_EQ(stream.Position(), 7);

  EXPECT_EQ(stream.Seek(5, TSeekOrigin::soCurrent), 12);  // seeking past the end counts
  EXPECT_EQ(stream.Size(), 12);
  // soEnd is relative to the size 12, giving 10; a move backwards does not shrink the size.
  EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), 10);
  EXPECT_EQ(stream.Size(), 12);
  // A target before the start returns -1 and leaves the position where it was.
  EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(stream.Position(), 10);

  // Whole toolkit operations work against it, e.g. measuring a copy.
  toolkit::TMemoryStream source;
  source.WriteBuffer("0123456789", 10);
  TNulStream measure;
  // With a count of 0 the copy takes the source's whole ten bytes, as the size afterwards shows.
  measure.CopyFrom(source, 0);
  EXPECT_EQ(measure.Size(), 10);
}

TEST(TIEMarkerListTest, KeepsOrderTypesAndCopies) {
  TIEMarkerList markers;
  // Built with an explicit length so that the embedded zero bytes are part of the 10-byte payload.
  const std::string exif("Exif\0\0data", 10);
  const std::string comment = "hello";
  // AddMarker returns the index of the new marker.
  EXPECT_EQ(markers.AddMarker(0xE1, exif.data(), static_cast<int32_t>(exif.size())), 0);
  EXPECT_EQ(markers.AddMarker(0xFE, comment.data(), 5), 1);
  // An empty marker with null data is allowed and has length 0.
  EXPECT_EQ(markers.AddMarker(0xE1, nullptr, 0), 2);
  // Two markers have type 0xE1; IndexOfType returns the first, index 0, not 2.
  EXPECT_EQ(markers.IndexOfType(0xE1), 0);
  EXPECT_EQ(markers.IndexOfType(0xFE), 1);
  EXPECT_EQ(markers.IndexOfType(0xED), -1);
  EXPECT_EQ(markers.MarkerLength(2), 0);

  TIEMarkerList copy;
  copy.Assign(&markers);
  // Changing the original after Assign leaves the copy's type and data alone, so Assign made its
  // own copy of the marker data.
  markers.SetMarker(1, 0xED, 3, "abc");
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.MarkerType(1), 0xFE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.MarkerData(1)), 5), "hello");
  EXPECT_EQ(markers.MarkerType(1), 0xED);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(markers.MarkerData(1)), 3), "abc");

  std::vector<uint8_t> largest(65535, 0x5A);
  // 65535 bytes is accepted; one byte more throws and adds nothing, so Count stays 4.
  EXPECT_EQ(markers.AddMarker(0xE2, largest.data(), 65535), 3);
  EXPECT_EQ(markers.MarkerLength(3), 65535);
  EXPECT_THROW(markers.AddMarker(0xE2, largest.data(), 65536), toolkit::EListError);
  // Index 4 equals Count and is refused.
  EXPECT_THROW(markers.MarkerType(4), toolkit::EListError);
  EXPECT_EQ(markers.Count(), 4);

  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 3);
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
}

TEST(THash1Test, InsertsEachKeyOnceAcrossCollisions) {
  THash1 hash(13);
  // Insert returns true only when the key was not already present.
  EXPECT_TRUE(hash.Insert(0x123456));
  EXPECT_FALSE(hash.Insert(0x123456));
  EXPECT_EQ(hash.Count(), 1);

  // Keys sharing the low 13 bits end up in one slot's chain.
  const uint32_t base = 0x000155;
  // base + (k << 13) gives 0x2155, 0x4155, 0x6155 and 0x8155; all share the low 13 bits 0x155 with
  // one another.
  for (uint32_t k = 1; k <= 4; ++k) EXPECT_TRUE(hash.Insert(base + (k << 13)));
  for (uint32_t k = 1; k <= 4; ++k) EXPECT_FALSE(hash.Insert(base + (k << 13)));
  // One earlier key plus four chained keys makes 5; the repeated inserts added none.
  EXPECT_EQ(hash.Count(), 5);

  THash1 colours(13);
  int32_t distinct = 0;
  for (uint32_t rgb = 0; rgb < 0x1000000; rgb += 4099) {
    // Counts only the first insert of each value; the repeat on the next line must add nothing.
    distinct += colours.Insert(rgb) ? 1 : 0;
    colours.Insert(rgb);
  }
  EXPECT_EQ(colours.Count(), distinct);
  // The values 0, 4099, 8198 and so on below 0x1000000 number ceil(16777216 / 4099), written as
  // (16777216 + 4098) / 4099.
  EXPECT_EQ(distinct, (0x1000000 + 4098) / 4099);

  // Both -1 and 40 are rejected by the constructor.
  EXPECT_THROW(THash1(-1), toolkit::EListError);
  EXPECT_THROW(THash1(40), toolkit::EListError);
}

}  // namespace
}  // namespace snaphook
