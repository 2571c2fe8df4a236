/*
 * Runs the snaphook-import command line through RunImportCommand against a scratch library and a
 * fake browser cache, with standard input given as a string. The fixture writes a catalogue with
 * two albums, gives each a folder, and caches two pictures. Each test then checks the exit status
 * (0 for success, 1 for a failed import, 2 for a bad command line), the target paths on standard
 * output, the warnings and errors on standard error, and the files left on disk.
 */
#include "tools/import/import_command.h"

#include <filesystem>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "import/album_library.h"
#include "tests/import/import_fakes.h"

namespace snaphook {
namespace {

using testing::FakeCache;
using testing::ScratchLibrary;

class ImportCommandTest : public ::testing::Test {
protected:
  ImportCommandTest() {
    // "First" is a bare name and "Trips" a full line with a tail, so both line forms are tried.
    // Each album folder gets a .keep file so that it exists.
    library.Write("workplace/Album.alb", "First\r\n" + library.Root() + "workplace/Trips@$Tx$E\r\n");
    library.Write("workplace/First/.keep", "");
    library.Write("workplace/Trips/.keep", "");
    library.CachePicture(cache, "http://h/a.jpg", "a.jpg");
    library.CachePicture(cache, "http://h/b.gif", "b.gif");
  }
  // Both streams are cleared so every check sees only this run's output. The root provider always
  // answers with the scratch library root.
  int Run(const std::vector<std::string>& args, const std::string& input = "") {
    out.str("");
    err.str("");
    std::istringstream in(input);
    return RunImportCommand(args, cache, [this] { return std::optional<std::string>(library.Root()); },
                            in, out, err);
  }

  ScratchLibrary library;
  FakeCache cache;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(ImportCommandTest, SendsToTheNamedAlbumAndPrintsEveryTarget) {
  // The uncached URL costs a warning, not a failure. Only a.jpg is printed because without --all
  // only the entries ticked by their extension are sent, and the .gif is not.
  EXPECT_EQ(Run({"--album", "Trips", "http://h/a.jpg|http://h/b.gif|http://h/none|"}), 0);
  EXPECT_EQ(out.str(), library.Path("workplace/Trips/a.jpg") + "\n");
  EXPECT_EQ(err.str(), "snaphook-import: warning: not in the browser cache, skipped: http://h/none\n");

  // --all sends the .gif too, and the second a.jpg becomes "Copy of a.jpg" because the folder
  // already holds one. photo.alb then lists all three copies in send order.
  EXPECT_EQ(Run({"--all", "--album", "Trips", "http://h/a.jpg|http://h/b.gif|"}), 0);
  EXPECT_EQ(out.str(), library.Path("workplace/Trips/Copy of a.jpg") + "\n" +
                           library.Path("workplace/Trips/b.gif") + "\n");
  EXPECT_EQ(library.Read("workplace/Trips/photo.alb"),
            library.Path("workplace/Trips/a.jpg") + "\r\n" + library.Path("workplace/Trips/Copy of a.jpg") +
                "\r\n" + library.Path("workplace/Trips/b.gif") + "\r\n");
}

TEST_F(ImportCommandTest, DefaultsToTheFirstAlbum) {
  // Without --album, the catalogue's first line, First, is the target.
  EXPECT_EQ(Run({"http://h/a.jpg|"}), 0);
  EXPECT_EQ(out.str(), library.Path("workplace/First/a.jpg") + "\n");
}

TEST_F(ImportCommandTest, NewAlbumIsCreatedThenFilled) {
  // The new album's line, with the tail, ends the catalogue, and the pictures go into its new
  // folder.
  EXPECT_EQ(Run({"--new-album", "Fresh", "http://h/a.jpg|"}), 0);
  EXPECT_EQ(out.str(), library.Path("workplace/Fresh/a.jpg") + "\n");
  EXPECT_TRUE(library.Read("workplace/Album.alb")
                  .ends_with(library.Path("workplace/Fresh") + AlbumTail(library.Root()) + "\r\n"));
}

TEST_F(ImportCommandTest, FailuresGiveMessagesAndNonZeroStatus) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Each run fails before any copy is made: an unknown album names the catalogue searched, while
  // an existing album and an unsafe name give the dialog's own messages.
  const Case cases[] = {
      {{"--album", "Nope", "http://h/a.jpg|"}, "snaphook-import: no album named \"Nope\" in " +
                                                   library.Path("workplace/Album.alb") + "\n"},
      {{"--new-album", "Trips", "http://h/a.jpg|"}, "snaphook-import: The album is existent,please rename.\n"},
      {{"--new-album", "../up", "http://h/a.jpg|"},
       "snaphook-import: The album name is not valid, please rename.\n"},
  };
  // Kept so the loop can show that no failed run touched the catalogue.
  const std::string before = library.Read("workplace/Album.alb");
  for (const Case& c : cases) {
    // Status 1 marks a failed import, apart from the 2 that a bad command line gives.
    EXPECT_EQ(Run(c.args), 1) << c.args[1];
    EXPECT_EQ(err.str(), c.error);
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_EQ(library.Read("workplace/Album.alb"), before);
  EXPECT_FALSE(std::filesystem::exists(library.Path("workplace/Trips/a.jpg")));

  // Without First's folder the copy cannot be created, so both the cause and the dialog's message
  // reach standard error.
  std::filesystem::remove(library.Path("workplace/First/.keep"));
  std::filesystem::remove(library.Path("workplace/First"));
  EXPECT_EQ(Run({"http://h/a.jpg|"}), 1);
  // The cause, then the dialog's message.
  EXPECT_EQ(err.str(), "snaphook-import: Cannot create file " + library.Path("workplace/First/a.jpg") +
                           "\nsnaphook-import: Fail to move file\n");

  // With no work folder, a new album's line cannot be written, and the error names Album.alb.
  std::filesystem::remove_all(library.Path("workplace"));
  library.Write("Album.alb", "");  // keeps the root folder
  EXPECT_EQ(Run({"--new-album", "X", "http://h/a.jpg|"}), 1);
  EXPECT_EQ(err.str(), "snaphook-import: Cannot create file " + library.Path("workplace/Album.alb") + "\n");
}

// Lists too long for one argument come from a file or standard input; the
// line breaks between their entries are not part of any URL.
TEST_F(ImportCommandTest, UrlListFromAFileOrStandardInput) {
  // Entries are separated by CR LF and by LF; the breaks must not end up in any URL.
  const std::string list = "http://h/a.jpg|\r\nhttp://h/none|\nhttp://h/b.gif|\n";
  const std::string file = library.dir.WriteFile("list.txt", list).string();
  // The uncached entry in the file is skipped with the same warning as on the command line.
  EXPECT_EQ(Run({"--album", "Trips", "--all", "--from", file}), 0) << err.str();
  EXPECT_EQ(out.str(), library.Path("workplace/Trips/a.jpg") + "\n" + library.Path("workplace/Trips/b.gif") + "\n");
  EXPECT_NE(err.str().find("skipped: http://h/none\n"), std::string::npos) << err.str();

  // "-" reads the list from standard input; without --all only a.jpg goes.
  EXPECT_EQ(Run({"--album", "First", "-"}, list), 0) << err.str();
  EXPECT_EQ(out.str(), library.Path("workplace/First/a.jpg") + "\n");
  // After "--", "-" still reads standard input; a.jpg becomes a copy because First already holds
  // one.
  EXPECT_EQ(Run({"--album", "First", "--", "-"}, "http://h/a.jpg|"), 0) << err.str();
  EXPECT_EQ(out.str(), library.Path("workplace/First/Copy of a.jpg") + "\n");

  // A list that cannot be read is a failure, and a FIFO is refused, not waited on.
  const std::string fifo = (library.dir.path() / "list.fifo").string();
  // A named pipe: opening it for reading would wait for a writer, so it tests that the command
  // refuses it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A missing file, a directory and the FIFO each end with status 1 and "Cannot open file" naming
  // the path.
  for (const std::string& bad : {(library.dir.path() / "missing.txt").string(), library.dir.path().string(), fifo}) {
    EXPECT_EQ(Run({"--from", bad}), 1) << bad;
    EXPECT_NE(err.str().find("Cannot open file " + bad), std::string::npos) << err.str();
  }
  // Only the first run's two pictures reached Trips; the failed runs added nothing.
  EXPECT_EQ(library.Read("workplace/Trips/photo.alb"),
            library.Path("workplace/Trips/a.jpg") + "\r\n" + library.Path("workplace/Trips/b.gif") + "\r\n");
}

TEST_F(ImportCommandTest, CommandLineErrorsShowTheUsage) {
  // Every one of these exits with 2 and prints the usage: no list, an option without its value,
  // both album options, an unknown option, two lists, or a list given twice in different forms.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--album"}, {"--album", "A", "--new-album", "B", "u|"}, {"--bogus", "u|"}, {"u|", "v|"},
           {"--from"}, {"--from", "f", "u|"}, {"-", "u|"}, {"--from", "f", "-"}, {"--from", "f", "--from", "g"}}) {
    EXPECT_EQ(Run(args), 2);
    EXPECT_NE(err.str().find("usage: snaphook-import"), std::string::npos);
  }
  // --help succeeds and prints the usage to standard output.
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_TRUE(out.str().starts_with(
      "usage: snaphook-import [--album NAME | --new-album NAME] [--all] (URLLIST | --from FILE | -)"));
  EXPECT_EQ(Run({"--", "-odd|"}), 0);  // a URL list that looks like an option
}

}  // namespace
}  // namespace snaphook
