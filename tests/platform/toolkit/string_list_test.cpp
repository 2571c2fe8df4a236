/*
 * Tests SplitLines and TStringList text handling. A line break is CR LF, a lone CR or a lone LF,
 * an LF followed by CR counts as two breaks, and a NUL ends the text. Text ends every line with CR
 * LF, so it splits back into the same lines.
 */
#include "platform/toolkit/string_list.h"

#include <gtest/gtest.h>

#include "platform/toolkit/exceptions.h"

namespace snaphook::toolkit {
namespace {

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, FollowsThePlatformLineRules) {
  EXPECT_EQ(SplitLines(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, SplitLinesTest,
    ::testing::Values(
        SplitCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
        SplitCase{"cr_only", "a\rb\r", {"a", "b"}},
        SplitCase{"lf_only", "a\nb\n", {"a", "b"}},
        SplitCase{"no_final_end", "a\r\nb", {"a", "b"}},
        SplitCase{"lf_then_cr_adds_empty_line", "a\n\rb", {"a", "", "b"}},
        SplitCase{"blank_line_kept", "a\r\n\r\nb", {"a", "", "b"}},
        SplitCase{"stops_at_nul", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        SplitCase{"empty", "", {}},
        SplitCase{"lone_line_end", "\r\n", {""}}),
    [](const auto& info) { return info.param.name; });

TEST(StringListTest, TextEndsEveryLineWithCrLf) {
  TStringList list;
  list.Add("one");
  list.Add("");
  list.Add("three");
  EXPECT_EQ(list.Text(), "one\r\n\r\nthree\r\n");
  list.SetText(list.Text());
  EXPECT_EQ(list.Count(), 3);
}

TEST(StringListTest, IndexOutOfRangeRaisesListError) {
  TStringList list;
  list.Add("x");
  // Reads, writes and deletes all throw EListError for an index outside 0..Count-1.
  EXPECT_THROW(list.Strings(1), EListError);
  EXPECT_THROW(list.SetStrings(-1, "y"), EListError);
  EXPECT_THROW(list.Delete(3), EListError);
  // Insert accepts an index equal to Count and appends there.
  list.Insert(1, "y");
  EXPECT_EQ(list[1], "y");
}

}  // namespace
}  // namespace snaphook::toolkit
