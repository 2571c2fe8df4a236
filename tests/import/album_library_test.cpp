/*
 * Checks the album catalogue helpers: reading catalogue text into album names, building a new
 * album's line and list paths, judging album names, and appending to a list file. A parameterised
 * suite runs each row of a table through AlbumNamesOfText and compares the names in order. The
 * append test writes real files in a scratch folder and reads the bytes back.
 */
#include "import/album_library.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/toolkit/exceptions.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using snaphook::testing::ScratchDir;

// One table row: the name labels the generated test, the text is what the catalogue file holds,
// and albums are the names expected, in file order.
struct AlbumListCase {
  const char* name;
  std::string text;
  std::vector<std::string> albums;
};

// gtest prints a parameter through PrintTo, so a failure shows the row's name and not its raw
// catalogue bytes.
void PrintTo(const AlbumListCase& c, std::ostream* os) { *os << c.name; }

class AlbumListTextTest : public ::testing::TestWithParam<AlbumListCase> {};

TEST_P(AlbumListTextTest, GivesOneNamePerLine) {
  EXPECT_EQ(AlbumNamesOfText(GetParam().text), GetParam().albums);
}

// The last argument names each generated test after its row, so row names must be unique
// identifiers. In "crlf", "  /r/workplace/C \t" gives "C": the name is what follows the last
// separator, cut at "@" and trimmed. In "text_ends_at_nul" the explicit length of 17 keeps the NUL
// and "/r/C\r\n" after it, yet only "A" and "B" come back.
INSTANTIATE_TEST_SUITE_P(
    LineRules, AlbumListTextTest,
    ::testing::Values(
        AlbumListCase{"crlf", "/r/workplace/A@$Tx$E\r\n/r/workplace/B\r\n  /r/workplace/C \t\r\n",
                      {"A", "B", "C"}},
        AlbumListCase{"cr_only", "/r/workplace/A\r/r/workplace/B\r", {"A", "B"}},
        AlbumListCase{"lf_only", "/r/workplace/A\n/r/workplace/B\n", {"A", "B"}},
        AlbumListCase{"no_final_line_end", "/r/workplace/A\r\n/r/workplace/B", {"A", "B"}},
        AlbumListCase{"lf_cr_gives_extra_empty_line", "/r/A\n\r/r/B", {"A", "", "B"}},
        AlbumListCase{"blank_line_is_an_empty_name", "/r/A\r\n   \r\n/r/B\r\n", {"A", "", "B"}},
        AlbumListCase{"at_cuts_the_path", "/r/work@place/A\r\n", {"work"}},
        AlbumListCase{"tail_with_slashes_ignored", "/r/workplace/A@$T/r/pagebk/PageBK09$E\r\n", {"A"}},
        AlbumListCase{"name_only", "Holiday 2019\r\n", {"Holiday 2019"}},
        AlbumListCase{"windows_line",
                      "C:\\Lib\\workplace\\A@$TC:\\Lib\\pagebk\\PageBK09$E#TC:\\Lib\\PageFM\\pagefm01#E"
                      "%T1clBackground%E\r\n",
                      {"A"}},
        AlbumListCase{"drive_only", "D:Trip\r\n", {"Trip"}},
        AlbumListCase{"utf8_name_kept", "/r/workplace/\xC3\x89t\xC3\xA9\r\n", {"\xC3\x89t\xC3\xA9"}},
        AlbumListCase{"text_ends_at_nul", std::string("/r/A\r\n/r/B\0/r/C\r\n", 17), {"A", "B"}},
        AlbumListCase{"empty_file", "", {}}),
    [](const auto& info) { return info.param.name; });

// A new album's catalogue line is its folder followed by the tail. With an empty root the tail's
// paths have no prefix.
TEST(AlbumLibraryTest, NewAlbumLineHasTheExactTail) {
  EXPECT_EQ(AlbumFolder("/lib/", "Trip") + AlbumTail("/lib/"),
            "/lib/workplace/Trip@$T/lib/pagebk/PageBK09$E#T/lib/PageFM/pagefm01#E%T1clBackground%E");
  EXPECT_EQ(AlbumTail(""), "@$Tpagebk/PageBK09$E#TPageFM/pagefm01#E%T1clBackground%E");
  EXPECT_EQ(AlbumListPath("/lib/"), "/lib/workplace/Album.alb");
  EXPECT_EQ(PhotoListPath("/lib/workplace/Trip"), "/lib/workplace/Trip/photo.alb");
}

TEST(AlbumLibraryTest, UnsafeNamesAreRecognised) {
  // The empty name, names starting with a dot and non-ASCII names all pass.
  for (const std::string name : {"Trip", "", "a b", "...", ".hidden", "Ünïcode"}) {
    EXPECT_TRUE(IsSafeAlbumName(name)) << name;
  }
  // "@", "\\" and ":" cut a catalogue line's name when it is read back.
  for (const std::string& name : std::vector<std::string>{".", "..", "../x", "a/b", "/abs", "a\r\nb", "tab\t",
                                                          std::string("a\0b", 3), "a\\b", "C:x", "a@b", "@"}) {
    // Each name here escapes the work folder, holds a separator, a control character or a NUL, or
    // is "." or "..".
    EXPECT_FALSE(IsSafeAlbumName(name)) << name;
  }
}

// The LF-only file without a final break comes back wholly rewritten with CR LF after every line.
// A missing file is created, and a missing parent folder raises EFCreateError.
TEST(AlbumLibraryTest, AppendRewritesTheWholeFileWithCrLf) {
  ScratchDir dir;
  const std::string file = dir.WriteFile("photo.alb", "/a/one.jpg\n/a/two.jpg").string();
  AppendLineToListFile(file, "/a/three.jpg");
  EXPECT_EQ(ScratchDir::ReadFile(file), "/a/one.jpg\r\n/a/two.jpg\r\n/a/three.jpg\r\n");

  const std::string fresh = (dir / "new.alb").string();
  AppendLineToListFile(fresh, "/a/first.jpg");
  EXPECT_EQ(ScratchDir::ReadFile(fresh), "/a/first.jpg\r\n");

  EXPECT_THROW(AppendLineToListFile((dir / "missing/photo.alb").string(), "x"), toolkit::EFCreateError);
}

}  // namespace
}  // namespace snaphook
