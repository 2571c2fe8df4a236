/*
 * Checks TIEIPTCInfoList, which holds IPTC datasets as a record number, a dataset number and data
 * bytes. It saves them inside a Photoshop 0x0404 image resource and loads them back either from
 * such a resource or from raw records found after leading bytes. Tests build buffers byte by byte,
 * save or load them, then check item numbers, lengths, contents and the Modified flag. Loading
 * clears that flag, while Clear and Assign set it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/storage/ieiptc.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Loads from an exactly-sized heap copy so that any overread is caught by ASan.
void Load(TIEIPTCInfoList& list, const Bytes& bytes) {
  auto exact = std::make_unique<uint8_t[]>(bytes.size());
  // memcpy is skipped for an empty vector, whose data() may be null.
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  list.LoadFromBuffer(exact.get(), bytes.size());
}

std::string ItemText(const TIEIPTCInfoList& list, int32_t i) {
  return std::string(reinterpret_cast<const char*>(list.ItemData(i)),
                     static_cast<size_t>(list.ItemLength(i)));
}

// "Photoshop 3.0\0" "8BIM" 0x0404, empty name, then the data length.
Bytes ResourceHeader(uint32_t length) {
  // A 14-byte signature plus "8BIM", a 2-byte resource ID, an empty name padded to two bytes and a
  // 4-byte big-endian length make up the 26-byte header. The tests below use 26 as an offset.
  Bytes header = Text(std::string("Photoshop 3.0\0", 14) + "8BIM");
  Bytes rest = {0x04, 0x04, 0x00, 0x00, static_cast<uint8_t>(length >> 24),
                static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                static_cast<uint8_t>(length)};
  return Concat({header, rest});
}

TEST(IPTCInfoListTest, SavesShortAndExtendedHeadersAndDropsRecordVersion) {
  TIEIPTCInfoList list;
  const Bytes version = {0x00, 0x04};
  const std::string caption(100, 'c');
  const std::string big(40000, 'b');
  // Dataset 2:0 is the record version, and saving leaves it out, so only three items come back.
  list.AddItem(2, 0, 2, version.data());
  list.AddItem(2, 120, 100, caption.data());
  list.AddItem(2, 202, 40000, big.data());
  list.AddItem(1, 90, 3, "\x1B%G");

  const Bytes buffer = list.SaveToBuffer();
  // A short item header is 5 bytes: the tag, the record, the dataset and a 2-byte length. The
  // 40000-byte item uses 9 bytes: 0x80 0x04, then a 4-byte length. This gives 105 + 40009 + 8 =
  // 40122 bytes of data.
  const size_t data_length = (5 + 100) + (9 + 40000) + (5 + 3);
  const Bytes header = ResourceHeader(static_cast<uint32_t>(data_length));
  ASSERT_GE(buffer.size(), header.size());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 26), header);
  // 26 + 40122 is even: no padding byte.
  EXPECT_EQ(buffer.size(), 26 + data_length);
  EXPECT_EQ(Bytes(buffer.begin() + 26, buffer.begin() + 31), (Bytes{0x1C, 2, 120, 0x00, 100}));
  // The second item starts at 26 + 105 = 131, and 0x00009C40 is 40000.
  EXPECT_EQ(Bytes(buffer.begin() + 131, buffer.begin() + 140),
            (Bytes{0x1C, 2, 202, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40}));

  TIEIPTCInfoList back;
  Load(back, buffer);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_FALSE(back.Modified());
  EXPECT_EQ(back.DatasetNumber(0), 120);
  EXPECT_EQ(ItemText(back, 0), caption);
  EXPECT_EQ(back.DatasetNumber(1), 202);
  EXPECT_EQ(back.ItemLength(1), 40000);
  EXPECT_EQ(ItemText(back, 1), big);
  EXPECT_EQ(back.RecordNumber(2), 1);
  EXPECT_EQ(ItemText(back, 2), "\x1B%G");
}

TEST(IPTCInfoListTest, PadsOddBlocksOutsideTheLengthField) {
  TIEIPTCInfoList list;
  list.AddItem(2, 5, 2, "ab");  // 26 + 7 = 33 bytes
  const Bytes buffer = list.SaveToBuffer();
  ASSERT_EQ(buffer.size(), 34u);
  EXPECT_EQ(buffer.back(), 0);
  // The pad byte is outside the stated length, so the low byte of the length field stays 7.
  EXPECT_EQ(buffer[25], 7);

  TIEIPTCInfoList empty;
  // An empty list still writes the whole header, with a length of 0.
  EXPECT_EQ(empty.SaveToBuffer(), ResourceHeader(0));
}

// Buffers whose own bytes contain the tag value before the first record: a
// data length of 28 (0x1C), an earlier resource full of 0x1C, an empty last item.
TEST(IPTCInfoListTest, RoundTripsWhatTheTagScanAloneWouldMisread) {
  // Each list ends with a zero-length item, and both items must come back intact.
  for (int32_t length : {23, 0x1C00 - 5, 0}) {
    TIEIPTCInfoList list;
    const std::string value(static_cast<size_t>(length), 'v');
    list.AddItem(2, 5, length, value.data());
    list.AddItem(2, 25, 0, nullptr);
    TIEIPTCInfoList back;
    Load(back, list.SaveToBuffer());
    ASSERT_EQ(back.Count(), 2) << length;
    EXPECT_EQ(ItemText(back, 0), value);
    EXPECT_EQ(back.DatasetNumber(1), 25);
    EXPECT_EQ(back.ItemLength(1), 0);
  }

  // A 0x03ED resource named "res" carries three 0x1C bytes and one pad byte. Loading steps over it
  // by its stated size, so only the 0x0404 record is read.
  const Bytes other_resource = Concat({Text(std::string("Photoshop 3.0\0", 14)),
      Text("8BIM"), {0x03, 0xED, 0x03, 'r', 'e', 's', 0x00, 0x00, 0x00, 0x03, 0x1C, 0x1C, 0x1C, 0x00},
      Text("8BIM"), {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07},
      {0x1C, 0x02, 0x05, 0x00, 0x02, 'h', 'i'}});
  TIEIPTCInfoList list;
  Load(list, other_resource);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.DatasetNumber(0), 5);
  EXPECT_EQ(ItemText(list, 0), "hi");
}

TEST(IPTCInfoListTest, ReadsRawRecordsAfterLeadingBytes) {
  // Two bytes come before the first 0x1C tag, and reading begins at that tag.
  const Bytes raw = {0x00, 0x42, 0x1C, 0x02, 0x05, 0x00, 0x02, 'h', 'i',
                     0x1C, 0x02, 0x78, 0x00, 0x01, '!', 0x00, 0x1C, 0x02, 0x10, 0x00, 0x00};
  TIEIPTCInfoList list;
  list.AddItem(9, 9, 0, nullptr);
  Load(list, raw);
  ASSERT_EQ(list.Count(), 2);  // the earlier item is gone; the byte after '!' ends the scan
  EXPECT_EQ(ItemText(list, 0), "hi");
  EXPECT_EQ(ItemText(list, 1), "!");
  EXPECT_FALSE(list.Modified());
  list.Clear();
  // Loading leaves Modified false, and Clear sets it.
  EXPECT_TRUE(list.Modified());
}

// One malformed input, together with the lengths of the items that loading must still return from
// it.
struct LyingBuffer {
  const char* name;
  Bytes bytes;
  std::vector<int32_t> lengths;  // of the items that must come back
};

TEST(IPTCInfoListTest, BuffersThatLieAboutLengthsStopInsideTheBuffer) {
  const Bytes photoshop = Text(std::string("Photoshop 3.0\0", 14) + "8BIM");
  // Loading reads only inside the buffer. An item whose length runs past the end stops the scan,
  // and earlier items are kept. An extended length is always read as four bytes, whatever the
  // count byte says. A resource size that is too big or too small does not stop records that fit
  // in the buffer. After an earlier resource whose size points past the end, the record behind it
  // is still found.
  const std::vector<LyingBuffer> cases = {
      {"empty", {}, {}},
      {"no tag", {0x00, 0x01, 0x02}, {}},
      {"tag only", {0x1C}, {}},
      {"header cut", {0x1C, 0x02, 0x05, 0x00}, {}},
      {"data cut", {0x1C, 0x02, 0x05, 0x00, 0x05, 'a', 'b', 'c'}, {}},
      {"second item overruns",
       {0x1C, 0x02, 0x05, 0x00, 0x02, 'a', 'b', 0x1C, 0x02, 0x06, 0x7F, 0xFF, 'x'}, {2}},
      {"extended length cut", {0x1C, 0x02, 0x05, 0x80, 0x04, 0x00, 0x00}, {}},
      {"extended length huge", {0x1C, 0x02, 0x05, 0x80, 0x04, 0x7F, 0xFF, 0xFF, 0xFF, 'a'}, {}},
      {"extended length most negative", {0x1C, 0x02, 0x05, 0x80, 0x04, 0x80, 0x00, 0x00, 0x00}, {}},
      {"extended length negative",
       {0x1C, 0x02, 0x05, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 'a', 'b'}, {2}},
      {"extended count ignored", {0x1C, 0x02, 0x05, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 'a'}, {1}},
      {"resource longer than buffer",
       Concat({photoshop, {0x04, 0x04, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x1C, 0x02, 0x05, 0x00, 0x01, 'a'}}),
       {1}},
      {"resource name past end", Concat({photoshop, {0x04, 0x04, 0xFF, 'n'}}), {}},
      {"resource size cut", Concat({photoshop, {0x04, 0x04, 0x00, 0x00, 0x00, 0x00}}), {}},
      {"earlier resource past end",
       Concat({photoshop, {0x03, 0xED, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x1C, 0x02, 0x05, 0x00, 0x01, 'a'}}),
       {1}},
      {"records run past the resource's stated size",
       Concat({photoshop, {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06,
                           0x1C, 0x02, 0x05, 0x00, 0x02, 'a', 'b', 0x00}}),
       {2}},
  };
  for (const auto& c : cases) {
    TIEIPTCInfoList list;
    Load(list, c.bytes);
    std::vector<int32_t> lengths;
    for (int32_t i = 0; i < list.Count(); ++i) lengths.push_back(list.ItemLength(i));
    EXPECT_EQ(lengths, c.lengths) << c.name;
    // Loading malformed input leaves Modified false in every case.
    EXPECT_FALSE(list.Modified()) << c.name;
  }
  TIEIPTCInfoList list;
  // A null buffer with a nonzero size yields no items.
  list.LoadFromBuffer(nullptr, 100);
  EXPECT_EQ(list.Count(), 0);
}

TEST(IPTCInfoListTest, AssignCopiesAndRejectsItemsItCannotStore) {
  TIEIPTCInfoList source;
  source.AddItem(2, 25, 3, "one");
  source.AddItem(2, 25, 3, "two");
  TIEIPTCInfoList copy;
  // Assign copies the item data, so clearing the source afterwards leaves the copy whole, and the
  // copy counts as modified. A null source changes nothing.
  copy.Assign(&source);
  source.Clear();
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(ItemText(copy, 1), "two");
  EXPECT_TRUE(copy.Modified());
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 2);

  // EListError is thrown for a record number above 255, a negative dataset number, a negative
  // length and an index past the end. None of these calls changes the item count.
  EXPECT_THROW(copy.AddItem(256, 0, 0, nullptr), toolkit::EListError);
  EXPECT_THROW(copy.AddItem(2, -1, 0, nullptr), toolkit::EListError);
  EXPECT_THROW(copy.AddItem(2, 5, -4, "x"), toolkit::EListError);
  EXPECT_THROW(copy.RecordNumber(2), toolkit::EListError);
  EXPECT_EQ(copy.Count(), 2);
}

}  // namespace
}  // namespace snaphook
