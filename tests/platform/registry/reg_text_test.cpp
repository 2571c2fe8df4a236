/*
 * Tests the .reg text reader and writer. ParseRegistryText turns "Windows Registry Editor Version
 * 5.00" text into a RegDocument of hives, keys and typed values, or reports the line and the
 * problem. FormatRegistryText writes canonical text back. Key and value lookups ignore case but
 * keep the first spelling seen. Parent keys come into being implicitly and are written as sections
 * of their own. Formatting, parsing and formatting again must give the same text, including after
 * keys are deleted or created.
 */
#include "platform/registry/reg_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace snaphook::registry {
namespace {

using namespace std::string_literals;

// The message after EXPECT_FALSE is only built when the check fails, so parsed.error is
// dereferenced only when it holds an error.
RegDocument ParseOk(std::string_view text) {
  RegParseResult parsed = ParseRegistryText(text);
  EXPECT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->problem;
  return std::move(parsed.document);
}

TEST(RegTextTest, ReadsEscapesDefaultsAndKeepsOtherTypes) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvek]\n"
      "\"path_id\"=\"C:\\\\Photos\\\\\"\n"
      "\"say \\\"hi\\\"\"=\"a \\\"quoted\\\" = word\"\n"
      "@=\"default\"\n"
      "\"count\"=dword:1F\n"
      "\"blob\"=hex(7):41,00,\\\n"
      "  42,00\n"
      "\n";
  const RegDocument document = ParseOk(text);
  // Both parts of the path are looked up in a different case from the file's "Software\Zorvek".
  const RegKey* key = document.FindKey(Hive::LocalMachine, {"software", "ZORVEK"});
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->values.size(), 5u);
  EXPECT_EQ(key->FindValue("path_id")->data, "C:\\Photos\\");
  EXPECT_EQ(key->FindValue("say \"hi\"")->data, "a \"quoted\" = word");
  EXPECT_EQ(key->FindValue("")->data, "default");
  EXPECT_EQ(key->FindValue("count")->type, ValueType::Dword);
  // Non-string data is kept as text, with the continuation joined into a single line.
  EXPECT_EQ(key->FindValue("blob")->data, "hex(7):41,00,42,00");

  // Software gets its own empty section as the implied parent, and dword:1F is written as eight
  // lower-case digits, 0000001f.
  const std::string expected =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zorvek]\n"
      "\"path_id\"=\"C:\\\\Photos\\\\\"\n"
      "\"say \\\"hi\\\"\"=\"a \\\"quoted\\\" = word\"\n"
      "@=\"default\"\n"
      "\"count\"=dword:0000001f\n"
      "\"blob\"=hex(7):41,00,42,00\n"
      "\n";
  const std::string written = FormatRegistryText(document);
  EXPECT_EQ(written, expected);
  // Parsing the written text and writing it again must change nothing.
  EXPECT_EQ(FormatRegistryText(ParseOk(written)), expected);
}

// Inputs the reader accepts, and the canonical text it writes back.
TEST(RegTextTest, AcceptsTheVariationsOfHandWrittenFiles) {
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  const struct {
    const char* name;
    std::string input;
    std::string written;
  } cases[] = {
      {"empty file", "", header},
      {"white space only", " \r\n\n\t", header},
      {"header only", "Windows Registry Editor Version 5.00", header},
      {"CR LF, BOM, comments, blanks around =",
       "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n\r\n; note\r\n  [HKEY_CURRENT_USER\\A]  \r\n"
       "\"x\" = \"1\"\r\n@ =\"d\"\r\n",
       header + "[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n@=\"d\"\n\n"},
      {"lone CR line ends", "Windows Registry Editor Version 5.00\r[HKEY_USERS\\A]\r\"x\"=\"1\"\r",
       header + "[HKEY_USERS\\A]\n\"x\"=\"1\"\n\n"},
      {"repeated sections merge, last value wins, first case kept",
       header + "[HKEY_CLASSES_ROOT\\Key]\n\"V\"=\"1\"\n[hkey_classes_root\\KEY\\sub]\n[HKEY_CLASSES_ROOT\\key]\n\"v\"=\"2\"\n",
       header + "[HKEY_CLASSES_ROOT\\Key]\n\"V\"=\"2\"\n\n[HKEY_CLASSES_ROOT\\Key\\sub]\n\n"},
      {"empty quoted name is the default value", header + "[HKEY_USERS\\A]\n\"\"=\"d\"\n",
       header + "[HKEY_USERS\\A]\n@=\"d\"\n\n"},
      {"values on a hive, empty hex, hex type 0", header + "[HKEY_CURRENT_USER]\n\"b\"=hex:\n\"z\"=hex(000):0A\n",
       header + "[HKEY_CURRENT_USER]\n\"b\"=hex:\n\"z\"=hex(0):0a\n\n"},
      {"key names may hold ] and spaces", header + "[HKEY_USERS\\a ]b ]\n",
       header + "[HKEY_USERS\\a ]b ]\n\n"},
  };
  // SCOPED_TRACE names the failing row. Even an empty file writes the header and a blank line,
  // repeated sections merge into the first spelling with the last value winning, and "hex(000)" is
  // written as "hex(0)".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatRegistryText(ParseOk(c.input)), c.written);
  }
}

TEST(RegTextTest, RefusesBadTextWithTheLineOfTheProblem) {
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  const struct {
    std::string input;
    int line;
    const char* problem;
  } cases[] = {
      {"REGEDIT4\n", 1, "first line"},
      {"\n" + header, 1, "first line"},
      {"\xff\xfeW\0i\0"s, 1, "UTF-16"},
      {header + "\"x\"=\"1\"\n", 3, "before the first [key]"},
      {header + "[HKEY_USERS\\A\n", 3, "must end with ']'"},
      {header + "[-HKEY_USERS\\A]\n", 3, "key deletions"},
      {header + "[HKEY_NOWHERE\\A]\n", 3, "unknown root key 'HKEY_NOWHERE'"},
      {header + "[HKCU\\A]\n", 3, "unknown root key"},
      {header + "[HKEY_USERS\\A\\\\B]\n", 3, "empty key name"},
      {header + "[HKEY_USERS\\A\\]\n", 3, "empty key name"},
      {header + "[HKEY_USERS\\]\n", 3, "empty key name"},
      {header + "[HKEY_USERS\\A]\n\"x\"=-\n", 4, "value deletions"},
      {header + "[HKEY_USERS\\A]\nx=\"1\"\n", 4, "expected \"name\"=value"},
      {header + "[HKEY_USERS\\A]\n\"x\" \"1\"\n", 4, "expected '='"},
      {header + "[HKEY_USERS\\A]\n\"x=\"1\"\n", 4, "expected '='"},
      {header + "[HKEY_USERS\\A]\n\"x\"=\"1\n", 4, "missing closing quote"},
      {header + "[HKEY_USERS\\A]\n\"x\"=\"1\\\n", 4, "missing closing quote"},
      {header + "[HKEY_USERS\\A]\n\"x\"=\"C:\\Photos\"\n", 4, "unknown escape \\P"},
      {header + "[HKEY_USERS\\A]\n\"x\"=\"1\" junk\n", 4, "after the closing quote"},
      {header + "[HKEY_USERS\\A]\n\"x\"=\n", 4, "expected a quoted string"},
      {header + "[HKEY_USERS\\A]\n\"x\"=qword:1\n", 4, "expected a quoted string"},
      {header + "[HKEY_USERS\\A]\n\"x\"=dword:\n", 4, "1 to 8 hexadecimal digits"},
      {header + "[HKEY_USERS\\A]\n\"x\"=dword:123456789\n", 4, "1 to 8 hexadecimal digits"},
      {header + "[HKEY_USERS\\A]\n\"x\"=dword:12g\n", 4, "1 to 8 hexadecimal digits"},
      {header + "[HKEY_USERS\\A]\n\"x\"=hex:1,2,\n", 4, "end with a comma"},
      {header + "[HKEY_USERS\\A]\n\"x\"=hex:123\n", 4, "1 or 2 hexadecimal digits"},
      {header + "[HKEY_USERS\\A]\n\"x\"=hex:1,,2\n", 4, "1 or 2 hexadecimal digits"},
      {header + "[HKEY_USERS\\A]\n\"x\"=hex(q):00\n", 4, "value type N"},
      {header + "[HKEY_USERS\\A]\n\"x\"=hex(2:00\n", 4, "value type N"},
      {header + "[HKEY_USERS\\A]\n\"x\"=hex 00\n", 4, "expected ':'"},
      {header + "[HKEY_USERS\\A]\n\"x\"=hex:00,\\\n", 4, "past the end"},
      {header + "[HKEY_USERS\\A]\n\"x\"=\"a\0b\"\n"s, 4, "NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const RegParseResult parsed = ParseRegistryText(c.input);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.error->line, c.line);
    EXPECT_NE(parsed.error->problem.find(c.problem), std::string::npos) << parsed.error->problem;
  }
}

// Exactly kMaxKeyDepth levels below the hive parse, and one more is refused with a message quoting
// the limit as 512.
TEST(RegTextTest, RefusesKeysDeeperThanThePlatformAllows) {
  std::string path = "HKEY_USERS";
  for (std::size_t level = 0; level < kMaxKeyDepth; ++level) path += "\\k";
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  EXPECT_FALSE(ParseRegistryText(header + "[" + path + "]\n").error);
  const RegParseResult deeper = ParseRegistryText(header + "[" + path + "\\k]\n");
  ASSERT_TRUE(deeper.error);
  EXPECT_NE(deeper.error->problem.find("deeper than 512"), std::string::npos);
}

// 100,000 keys side by side (parsing and lookup were once
// quadratic in the number of sibling keys). Correctness only; the times are
// bench/registry's.
TEST(RegTextTest, HundredThousandSiblingKeysParseLookUpAndRoundTrip) {
  // Every name is "Key", then the number, then "x", so no name is a prefix of another with a digit
  // after it.
  constexpr int kKeys = 100000;
  auto name = [](int i) { return "Key" + std::to_string(i) + "x"; };
  std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n";
  for (int i = 0; i < kKeys; ++i) {
    text += "[HKEY_CLASSES_ROOT\\CLSID\\" + name(i) + "]\n@=\"v" + std::to_string(i) + "\"\n\n";
  }
  // A repeated section (other case) merges into the first.
  text += "[HKEY_CLASSES_ROOT\\clsid\\KEY7X]\n\"extra\"=\"e\"\n\n";
  RegDocument document = ParseOk(text);
  const RegKey* clsid = document.FindKey(Hive::ClassesRoot, {"CLSID"});
  ASSERT_NE(clsid, nullptr);
  ASSERT_EQ(clsid->subkeys.size(), static_cast<size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) {
    std::string upper = name(i);
    // Looking every key up in upper case shows that lookup ignores case for each of the 100,000
    // siblings.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const RegKey* key = document.FindKey(Hive::ClassesRoot, {"clsid", upper});
    ASSERT_NE(key, nullptr) << i;
    // The stored name keeps the spelling of its first section.
    EXPECT_EQ(key->name, name(i));
    ASSERT_NE(key->FindValue(""), nullptr);
    EXPECT_EQ(key->FindValue("")->data, "v" + std::to_string(i));
  }
  // The "extra" value from the repeated, differently spelled section landed on Key7x and is found
  // under "EXTRA".
  ASSERT_NE(document.FindKey(Hive::ClassesRoot, {"CLSID", "Key7x"})->FindValue("EXTRA"), nullptr);
  // Numbers run from 0 to 99999, so one past the end is absent.
  EXPECT_EQ(document.FindKey(Hive::ClassesRoot, {"CLSID", "Key100000x"}), nullptr);

  // Deleting and adding keep every other key findable, in file order.
  ASSERT_TRUE(document.DeleteKey(Hive::ClassesRoot, {"CLSID", "key50000X"}));
  // The first delete, spelled differently, already removed the key, so a second delete reports
  // false.
  EXPECT_FALSE(document.DeleteKey(Hive::ClassesRoot, {"CLSID", "Key50000x"}));
  bool created = false;
  // created tells whether CreateKey made a new key, so a second call with "FRESH" finds the
  // existing key and reports false.
  document.CreateKey(Hive::ClassesRoot, {"CLSID", "Fresh"}, created);
  EXPECT_TRUE(created);
  document.CreateKey(Hive::ClassesRoot, {"CLSID", "FRESH"}, created);
  EXPECT_FALSE(created);
  // The deleted key's neighbours, and both ends of the range, are still found.
  for (int i : {0, 49999, 50001, 99999}) EXPECT_NE(document.FindKey(Hive::ClassesRoot, {"CLSID", name(i)}), nullptr) << i;
  EXPECT_EQ(document.FindKey(Hive::ClassesRoot, {"CLSID", "Key50000x"}), nullptr);
  // A new key is appended after the existing siblings, which keeps file order.
  EXPECT_EQ(clsid->subkeys.back().name, "Fresh");

  // Written back and read again, the document is the same text.
  const std::string written = FormatRegistryText(document);
  EXPECT_EQ(FormatRegistryText(ParseOk(written)), written);
  // The deleted key leaves no section in the written text.
  EXPECT_EQ(written.find("Key50000x]"), std::string::npos);
}

}  // namespace
}  // namespace snaphook::registry
