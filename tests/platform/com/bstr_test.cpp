/*
 * Tests the BSTR allocator and the UTF-8 and UTF-16 converters. A BSTR points just past a 4-byte
 * length prefix that counts bytes, may hold its own NULs, and has one extra terminator after its
 * counted units. TBstr owns one and can hand it off. Ill-formed input in either encoding becomes
 * U+FFFD.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace snaphook::com {
namespace {

// The prefix is the four bytes just before the first character, and memcpy reads them without an
// unaligned or type-punned access.
uint32_t PrefixOf(BSTR text) {
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(text) - 4, 4);
  return prefix;
}

TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR text = SysAllocString(u"Snaphook");
  ASSERT_NE(text, nullptr);
  // "Snaphook" is 8 UTF-16 units, and 8 × 2 gives 16 bytes.
  EXPECT_EQ(PrefixOf(text), 16u);  // bytes, not characters, and no NUL counted
  EXPECT_EQ(SysStringLen(text), 8u);
  EXPECT_EQ(SysStringByteLen(text), 16u);
  // The terminator sits just past the counted length.
  EXPECT_EQ(text[8], u'\0');
  SysFreeString(text);
}

TEST(Bstr, EmbeddedNulsBelongToTheString) {
  const char16_t chars[] = {u'a', u'\0', u'b'};
  BSTR text = SysAllocStringLen(chars, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(text[1], u'\0');
  // Index 1 is the NUL inside the string. Index 3 is the terminator after the three counted units.
  EXPECT_EQ(text[3], u'\0');
  EXPECT_EQ(Utf8FromBstr(text), std::string("a\0b", 3));
  SysFreeString(text);
}

TEST(Bstr, NullAndEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(Utf8FromBstr(nullptr), "");
  SysFreeString(nullptr);
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
  // A length without text gives a zeroed string of that length.
  BSTR blank = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 4u);
  // Reads five units, the four counted plus the terminator, and all of them are zero.
  EXPECT_EQ(std::u16string(blank, 5), std::u16string(5, u'\0'));
  SysFreeString(blank);
  // A length whose byte count does not fit the 32-bit prefix is refused.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

TEST(Bstr, OwnerFreesAndHandsOver) {
  // "Grüße" is 5 UTF-16 units but 7 UTF-8 bytes, because ü and ß take two bytes each.
  TBstr owned("Grüße");
  EXPECT_EQ(owned.Length(), 5u);
  EXPECT_EQ(owned.Utf8(), "Grüße");
  BSTR detached = owned.Detach();
  // After Detach the owner holds nothing, so freeing the string is left to the caller.
  EXPECT_EQ(owned.Get(), nullptr);
  SysFreeString(detached);
}

TEST(Utf, RoundTripsValidText) {
  const std::string samples[] = {"", "plain ASCII", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x93\xB7 photo",
                                 std::string("nul\0inside", 10)};
  for (const std::string& sample : samples) {
    // One sample has a NUL inside, so both converters must go by length and not stop at the first
    // zero.
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(sample)), sample);
  }
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x93\xB7"), std::u16string(u"\U0001F4F7"));
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x93\xB7").size(), 2u);  // a surrogate pair
}

TEST(Utf, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string input;
    std::u16string expected;
  };
  // A truncated sequence gives one U+FFFD and keeps the next character, while overlong, surrogate
  // and out-of-range forms give one U+FFFD per byte, so "\xE0\x80\xAF" gives three.
  const Case cases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated two-byte", "a\xC3", u"a\uFFFD"},
      {"truncated four-byte keeps next char", "\xF0\x9F\x93z", u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.name;
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD83D)}), "\xEF\xBF\xBD");  // high surrogate at the end
}

}  // namespace
}  // namespace snaphook::com
