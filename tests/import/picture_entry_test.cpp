/*
 * Checks the picture list entry format (file name, then 36 spaces, a bar and the full path), that
 * PathOfEntry reads the exact path back from an entry, and which paths start ticked by default.
 */
#include "import/picture_entry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace snaphook {
namespace {

TEST(PictureEntryTest, NameThirtySixSpacesBarPath) {
  const std::string spaces(36, ' ');
  EXPECT_EQ(MakePictureEntry("/cache/AB12CD34/photo[1].jpg"),
            "photo[1].jpg" + spaces + "|/cache/AB12CD34/photo[1].jpg");
  EXPECT_EQ(MakePictureEntry("C:\\Cache\\AB12\\photo[1].jpg"),
            "photo[1].jpg" + spaces + "|C:\\Cache\\AB12\\photo[1].jpg");
}

TEST(PictureEntryTest, PathIsReadBackFromTheText) {
  // This path's file name holds 36 spaces and a bar of its own, so its entry has two bars that
  // each follow padding, and the round trip must still give back the whole path.
  const std::string tricky = "/c/a" + std::string(36, ' ') + "|b.jpg";
  for (const std::string& path :
       std::vector<std::string>{"/cache/x/photo[1].jpg", "/cache/x/a|b.jpg", "/c/  |  .gif", "rel.png", tricky}) {
    EXPECT_EQ(PathOfEntry(MakePictureEntry(path)), path) << path;
  }
  EXPECT_EQ(PathOfEntry("name|/p/q.jpg"), "/p/q.jpg");  // an entry made elsewhere
  EXPECT_EQ(PathOfEntry("no bar"), "");
}

TEST(PictureEntryTest, OnlyJpgInAnyCaseStartsTicked) {
  for (const char* path : {"/c/x.JPG", "/c/x.jpg", "/c/x.Jpg", "/c/a.b.jpg"}) {
    EXPECT_TRUE(IsTickedByDefault(path)) << path;
  }
  // Only an exact final ".jpg" counts, so ".jpeg", a bare "jpg" name, a directory called "c.jpg"
  // and a trailing space are all left unticked.
  for (const char* path : {"/c/y.jpeg", "/c/z.gif", "/c/jpg", "/c/x.jpg.png", "/c.jpg/x", "/c/x.jpg "}) {
    EXPECT_FALSE(IsTickedByDefault(path)) << path;
  }
}

}  // namespace
}  // namespace snaphook
