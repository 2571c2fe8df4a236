/*
 * Checks the helpers that turn a URL into a cache file name. CacheFileNameFromUrl keeps only the
 * last path segment, with the query and fragment dropped, and falls back to "index" when there is
 * none. It replaces separator and control characters with underscores and caps the result at 120
 * bytes without losing the extension or splitting a multi-byte character. NumberedFileName puts
 * "[n]" before the last extension, and FileExtensionOf must still read that extension back
 * afterwards.
 */
#include "platform/inetcache/cache_file_names.h"

#include <gtest/gtest.h>

namespace snaphook::inetcache {
namespace {

TEST(CacheFileNames, NameIsTheLastPathSegmentMadeSafe) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://example.com/pics/photo.jpg", "photo.jpg"},
      {"http://example.com/pics/photo.jpg?size=2&x=/y.png#top", "photo.jpg"},
      {"https://example.com/a/b%20c.png", "b%20c.png"},
      {"http://example.com/dir/", "index"},
      {"http://example.com", "index"},
      {"http://example.com?next=/other/photo.jpg", "index"},
      {"http://example.com/a/..", "index"},
      {"photo.gif", "photo.gif"},
      // "\" and ":" would be taken as folder separators when the path is split later.
      {"http://example.com/we\\ird:name.gif", "we_ird_name.gif"},
      {"http://example.com/tab\there.jpg", "tab_here.jpg"},
  };
  // Each row's URL is streamed as the failure message, so a failing row names itself; the
  // "?next=/other/photo.jpg" row shows that a slash inside the query is not taken as part of the
  // path.
  for (const auto& c : cases) EXPECT_EQ(CacheFileNameFromUrl(c.url), c.name) << c.url;
}

TEST(CacheFileNames, LongNamesKeepTheirExtensionAndWholeCharacters) {
  // The name is 300 'a's plus ".jpeg", 305 bytes in all, so the stem has to be cut to fit 120
  // bytes while ".jpeg" survives.
  const std::string ascii = CacheFileNameFromUrl("http://h/" + std::string(300, 'a') + ".jpeg");
  EXPECT_LE(ascii.size(), 120u);
  EXPECT_TRUE(ascii.ends_with(".jpeg"));

  std::string accented;
  // Each é is the two bytes C3 A9, so 100 of them make a 200-byte stem that must be cut; an odd
  // stem length afterwards means the cut fell between the two bytes of a character.
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";  // é
  const std::string name = CacheFileNameFromUrl("http://h/" + accented + ".jpg");
  EXPECT_LE(name.size(), 120u);
  ASSERT_TRUE(name.ends_with(".jpg"));
  // Dropping the four bytes of ".jpg" leaves only the stem.
  const std::string stem = name.substr(0, name.size() - 4);
  EXPECT_EQ(stem.size() % 2, 0u) << "a two-byte character was cut in half";
}

TEST(CacheFileNames, NumberGoesBeforeTheExtension) {
  const struct {
    const char* name;
    unsigned number;
    const char* numbered;
    const char* extension;
  } cases[] = {
      {"photo.jpg", 0, "photo.jpg", "jpg"},
      {"photo.jpg", 1, "photo[1].jpg", "jpg"},
      {"photo.jpg", 12, "photo[12].jpg", "jpg"},
      {"archive.tar.gz", 1, "archive.tar[1].gz", "gz"},
      {"README", 2, "README[2]", ""},
      {".profile", 1, ".profile[1]", ""},
  };
  // Number 0 leaves the name as it is, "archive.tar.gz" is numbered before its last dot only, and
  // a leading-dot name such as ".profile" counts as having no extension, so its number goes at the
  // end.
  for (const auto& c : cases) {
    EXPECT_EQ(NumberedFileName(c.name, c.number), c.numbered);
    // Reading the extension back from the numbered name shows that the inserted bracket does not
    // disturb it.
    EXPECT_EQ(FileExtensionOf(c.numbered), c.extension) << c.numbered;
  }
}

}  // namespace
}  // namespace snaphook::inetcache
