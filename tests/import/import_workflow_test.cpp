/*
 * Drives ImportWorkflow, the import dialog's logic, through its event handlers against a recording
 * fake dialog, a fake browser cache and a scratch library. Open calls SetUrlList, FormShow and
 * FormActivate in the order the dialog would; activation fills the picture list and the album tree
 * from the catalogue. Tests then press buttons, as the calls show: Button1 sends the ticked
 * pictures, Button2 cancels, Button3 ticks all, Button4 asks for a new album and Button5 unticks
 * all. Snapshot compares whole folder trees to prove that failing paths write nothing, and
 * CatalogueFailureTest injects filesystem failures that permissions cannot cause.
 */
#include "import/import_workflow.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "import/album_library.h"
#include "platform/fs/faults.h"
#include "platform/toolkit/exceptions.h"
#include "tests/import/import_fakes.h"

namespace snaphook {
namespace {

using testing::FakeCache;
using testing::FakeDialog;
using testing::ScratchLibrary;

// A picture entry shows its file name padded with 36 spaces, then "|" and the local path; the
// tests rebuild that text.
const std::string kSpaces(36, ' ');

// Every file below a folder with its contents, to prove that nothing changed
// (the library's lock file, empty and created on first use, aside).
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  // Keyed by path relative to the folder; a folder maps to "<dir>", so a new empty folder also
  // changes the snapshot.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Skipped because the first send or create may make the lock file and would spoil an otherwise
    // equal snapshot.
    if (entry.path().filename() == ".snaphook.lock") continue;
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    files[name] = entry.is_regular_file() ? testing::ScratchDir::ReadFile(entry.path()) : "<dir>";
  }
  return files;
}

class ImportWorkflowTest : public ::testing::Test {
protected:
  // The form is declared last, so the library, dialog and cache it refers to are already built
  // when this runs.
  ImportWorkflowTest() : form(dialog, cache, [this] { return std::optional<std::string>(library.Root()); }) {}

  // Shows and activates the dialog over `url_list`.
  void Open(const std::string& url_list) {
    form.SetUrlList(url_list);
    form.FormShow();
    form.FormActivate();
  }
  std::vector<std::string> AlbumNames() const {
    std::vector<std::string> names;
    // Names are gathered in tree order, which follows the catalogue's line order.
    for (int i = 0; i < form.Albums().Count(); ++i) names.push_back(form.Albums().Node(i).Text);
    return names;
  }
  std::string AlbumLine(const std::string& name) const {
    // The exact line CreateAlbum appends: root, "workplace/", the name, the tail and CR LF.
    return library.Root() + "workplace/" + name + AlbumTail(library.Root()) + "\r\n";
  }

  ScratchLibrary library;
  FakeDialog dialog;
  FakeCache cache;
  ImportWorkflow form;
};

TEST_F(ImportWorkflowTest, UrlListTakesOnlyUrlsFollowedByABar) {
  struct Case {
    std::string url_list;
    std::vector<std::string> urls;
    std::string remainder;
  };
  // Only text ending in "|" is an entry, and empty entries between bars are dropped. Text after
  // the last bar stays in UrlList, and a repeated URL is looked up and listed twice.
  const Case cases[] = {
      {"|u1|u2|", {"u1", "u2"}, ""},
      {"u1|u2", {"u1"}, "u2"},
      {"||u1|", {"u1"}, ""},
      {"", {}, ""},
      {"u1", {}, "u1"},
      {"|||", {}, ""},
      {"u1|u1|", {"u1", "u1"}, ""},
  };
  for (const Case& c : cases) {
    FakeDialog local_dialog;
    FakeCache local_cache;
    // Each case has its own cache, so lookups records that case alone; both URLs resolve, so every
    // lookup becomes a picture.
    for (const char* url : {"u1", "u2"}) library.CachePicture(local_cache, url, std::string(url) + ".gif");
    // No root provider is given: building the picture list needs no library.
    ImportWorkflow local(local_dialog, local_cache, {});
    local.SetUrlList(c.url_list);
    local.BuildPictureList();
    EXPECT_EQ(local_cache.lookups, c.urls) << c.url_list;
    EXPECT_EQ(local.Pictures().Count(), static_cast<int>(c.urls.size())) << c.url_list;
    EXPECT_EQ(local.UrlList(), c.remainder) << c.url_list;
  }
}

TEST_F(ImportWorkflowTest, EntriesAreTickedByExtensionAndPreviewStartsAtTheFirst) {
  const std::string x = library.CachePicture(cache, "http://h/x", "x.JPG");
  const std::string y = library.CachePicture(cache, "http://h/y", "y.jpeg");
  const std::string z = library.CachePicture(cache, "http://h/z", "z.gif");
  Open("http://h/x|http://h/y|http://h/z|");

  ASSERT_EQ(form.Pictures().Count(), 3);
  EXPECT_EQ(form.Pictures().Items(0), "x.JPG" + kSpaces + "|" + x);
  EXPECT_EQ(form.Pictures().Items(2), "z.gif" + kSpaces + "|" + z);
  // ".JPG" is ticked whatever its case, while ".jpeg" and ".gif" are not.
  EXPECT_TRUE(form.Pictures().Checked(0));
  EXPECT_FALSE(form.Pictures().Checked(1));
  EXPECT_FALSE(form.Pictures().Checked(2));
  EXPECT_EQ(form.Pictures().ItemIndex(), 0);
  // Activation selects the first entry and previews it.
  EXPECT_EQ(dialog.previews, std::vector<std::string>{x});

  form.Pictures().SetItemIndex(1);
  // A click previews the newly selected entry.
  form.CheckListBox1Click();
  EXPECT_EQ(dialog.previews, (std::vector<std::string>{x, y}));
  // Ticks every entry; Button5Click below unticks them all.
  form.Button3Click();
  EXPECT_TRUE(form.Pictures().Checked(1) && form.Pictures().Checked(2));
  form.Button5Click();
  EXPECT_FALSE(form.Pictures().Checked(0) || form.Pictures().Checked(1) || form.Pictures().Checked(2));
}

TEST_F(ImportWorkflowTest, UnresolvedUrlIsSkippedWithAWarningAndTicksStayInStep) {
  library.CachePicture(cache, "a", "a.gif");
  library.CachePicture(cache, "c", "c.jpg");
  Open("a|gone|c|");
  // The uncached URL goes to UrlNotResolved and gets no entry, so ticks match the remaining
  // entries: c.jpg at index 1 is ticked.
  EXPECT_EQ(dialog.unresolved, std::vector<std::string>{"gone"});
  ASSERT_EQ(form.Pictures().Count(), 2);
  EXPECT_FALSE(form.Pictures().Checked(0));
  EXPECT_TRUE(form.Pictures().Checked(1));
}

TEST_F(ImportWorkflowTest, PreviewSkipsAMissingFile) {
  // The cache names a file that does not exist; the entry is still listed, but nothing is
  // previewed.
  cache.entries["u"] = library.Path("nowhere/p.jpg");
  Open("u|");
  EXPECT_EQ(form.Pictures().Count(), 1);
  EXPECT_TRUE(dialog.previews.empty());
}

TEST_F(ImportWorkflowTest, AlbumListFillsTheTreeAndChoosesTheFirst) {
  const std::string r = library.Root();
  // A line with the tail, one without it, and one with surrounding spaces, all with LF endings.
  library.Write("workplace/Album.alb",
                r + "workplace/A" + AlbumTail(r) + "\n" + r + "workplace/B\n  " + r + "workplace/C  \n");
  Open("");
  EXPECT_EQ(AlbumNames(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(form.AlbumName(), "A");
  EXPECT_EQ(form.Albums().Selected(), 0);
  // Each node shows image 0, and image 1 while selected.
  EXPECT_EQ(form.Albums().Node(1).ImageIndex, 0);
  EXPECT_EQ(form.Albums().Node(1).SelectedIndex, 1);

  // A right click, a click on no node (-1) and a node index past the three nodes (3) all leave the
  // choice alone; only a left click on a node changes it.
  form.TreeView1MouseDown(TMouseButton::mbRight, 2);
  form.TreeView1MouseDown(TMouseButton::mbLeft, -1);
  form.TreeView1MouseDown(TMouseButton::mbLeft, 3);
  EXPECT_EQ(form.AlbumName(), "A");
  form.TreeView1MouseDown(TMouseButton::mbLeft, 2);
  EXPECT_EQ(form.AlbumName(), "C");
  EXPECT_EQ(form.Albums().Selected(), 2);
}

TEST_F(ImportWorkflowTest, SecondActivationAddsNoEntriesAndChoosesTheFirstAlbumAgain) {
  // Bare names are read as album names.
  library.Write("workplace/Album.alb", "A\r\nB\r\n");
  library.CachePicture(cache, "u", "u.jpg");
  Open("u|");
  form.TreeView1MouseDown(TMouseButton::mbLeft, 1);
  EXPECT_EQ(form.AlbumName(), "B");
  // Activating again adds no entries and no nodes, goes back to the first album, and installs the
  // hooks and previews once more.
  form.FormActivate();
  EXPECT_EQ(form.Pictures().Count(), 1);
  EXPECT_EQ(form.AlbumName(), "A");
  EXPECT_EQ(AlbumNames().size(), 2u);
  EXPECT_EQ(dialog.hook_installs, 2);
  EXPECT_EQ(dialog.previews.size(), 2u);
}

TEST_F(ImportWorkflowTest, MissingOrEmptyAlbumListKeepsTheTree) {
  // With no Album.alb the tree stays empty and no album is chosen.
  Open("");
  EXPECT_EQ(form.Albums().Count(), 0);
  EXPECT_EQ(form.AlbumName(), "");
  library.Write("workplace/Album.alb", "");
  form.FormActivate();
  EXPECT_EQ(form.Albums().Count(), 0);
}

TEST_F(ImportWorkflowTest, CreateAlbumMakesFolderAndTailedLine) {
  Open("");
  // Creating makes the folder, appends the tailed line, adds the node and chooses it.
  form.CreateAlbum("Trip");
  EXPECT_TRUE(std::filesystem::is_directory(library.Path("workplace/Trip")));
  EXPECT_EQ(library.Read("workplace/Album.alb"), AlbumLine("Trip"));
  EXPECT_EQ(AlbumNames(), std::vector<std::string>{"Trip"});
  EXPECT_EQ(form.AlbumName(), "Trip");
  EXPECT_EQ(form.Albums().Selected(), 0);

  // A file written by hand with LF only comes back whole with CR LF.
  library.Write("workplace/Album.alb", "/x/workplace/Old\n/x/workplace/Older");
  // The list is read again so the tree holds Old and Older before New is appended after them.
  form.LoadAlbumList();
  form.CreateAlbum("New");
  EXPECT_EQ(library.Read("workplace/Album.alb"),
            "/x/workplace/Old\r\n/x/workplace/Older\r\n" + AlbumLine("New"));
  EXPECT_EQ(AlbumNames(), (std::vector<std::string>{"Old", "Older", "New"}));
  EXPECT_TRUE(dialog.messages.empty());
}

TEST_F(ImportWorkflowTest, TailGoesOnTheNewLineEvenWhenTreeAndFileDisagree) {
  library.Write("workplace/Album.alb", "A\r\n");
  Open("");
  // The new line lands in a fresh file with its tail, whatever the tree still shows.
  std::filesystem::remove(library.Path("workplace/Album.alb"));  // changed behind the dialog's back
  form.CreateAlbum("B");
  EXPECT_EQ(library.Read("workplace/Album.alb"), AlbumLine("B"));
}

TEST_F(ImportWorkflowTest, ExistingAlbumFolderIsRefused) {
  library.Write("workplace/Album.alb", "A\r\n");
  library.Write("workplace/Trip/photo.alb", "");
  Open("");
  // Refusing leaves every file and folder as it was.
  const auto before = Snapshot(library.dir.path());
  form.CreateAlbum("Trip");
  EXPECT_EQ(dialog.messages, std::vector<std::string>{"The album is existent,please rename."});
  EXPECT_EQ(Snapshot(library.dir.path()), before);
  EXPECT_EQ(AlbumNames(), std::vector<std::string>{"A"});
  EXPECT_EQ(form.AlbumName(), "A");
}

TEST_F(ImportWorkflowTest, UnsafeAlbumNamesAreRefusedAndNothingIsWritten) {
  library.Write("workplace/Album.alb", "A\r\n");
  Open("");
  const auto before = Snapshot(library.dir.path());
  // "@", "\\" and ":" would cut the name when the catalogue is read back,
  // orphaning the album's pictures.
  for (const std::string& name : std::vector<std::string>{"../x", "a/b", ".", "..", "/etc", "two\nlines",
                                                          std::string("a\0b", 3), "a@b", "@", "a\\b", "C:x"}) {
    // Cleared so each name's message is checked on its own.
    dialog.messages.clear();
    form.CreateAlbum(name);
    EXPECT_EQ(dialog.messages, std::vector<std::string>{"The album name is not valid, please rename."}) << name;
  }
  EXPECT_EQ(Snapshot(library.dir.path()), before);
  EXPECT_EQ(AlbumNames(), std::vector<std::string>{"A"});
}

TEST_F(ImportWorkflowTest, NewAlbumButtonUsesTheInputBoxAndCancelGivesAlbum) {
  Open("");
  form.Button4Click();  // cancelled: the box returns its default text
  EXPECT_EQ(dialog.input_box_calls, std::vector<std::string>{"New Album|AlbumName|Album"});
  EXPECT_EQ(form.AlbumName(), "Album");
  // "Album" was created by the cancelled box, so both lines end up in the catalogue.
  dialog.input_box_answer = "Summer";
  form.Button4Click();
  EXPECT_EQ(library.Read("workplace/Album.alb"), AlbumLine("Album") + AlbumLine("Summer"));
}

TEST_F(ImportWorkflowTest, MissingWorkFolderRaisesCreateErrorAndKeepsTheNode) {
  // With the work folder gone, creating raises EFCreateError and makes no folder, yet the node
  // stays in the tree.
  std::filesystem::remove(library.Path("workplace"));
  Open("");
  EXPECT_THROW(form.CreateAlbum("Trip"), toolkit::EFCreateError);
  EXPECT_EQ(AlbumNames(), std::vector<std::string>{"Trip"});
  EXPECT_FALSE(std::filesystem::exists(library.Path("workplace")));
}

TEST_F(ImportWorkflowTest, SendCopiesTickedPicturesUnderUniqueNames) {
  library.Write("workplace/Album.alb", "A\r\n");
  library.Write("workplace/A/.keep", "");
  // Different contents show which source each copy came from.
  library.CachePicture(cache, "u1", "a.jpg", "first");
  library.CachePicture(cache, "u2", "b.gif", "second");
  Open("u1|u2|");
  // The first send copies only a.jpg; the second sends a.jpg again as "Copy of a.jpg" and the
  // newly ticked b.gif. Each send closes the dialog once.
  form.Button1Click();
  form.Pictures().SetChecked(1, true);
  form.Button1Click();  // the same pictures a second time, b.gif now ticked too

  const std::string folder = library.Path("workplace/A/");
  EXPECT_EQ(dialog.copied,
            (std::vector<std::string>{folder + "a.jpg", folder + "Copy of a.jpg", folder + "b.gif"}));
  EXPECT_EQ(library.Read("workplace/A/a.jpg"), "first");
  EXPECT_EQ(library.Read("workplace/A/Copy of a.jpg"), "first");
  EXPECT_EQ(library.Read("workplace/A/photo.alb"),
            folder + "a.jpg\r\n" + folder + "Copy of a.jpg\r\n" + folder + "b.gif\r\n");
  EXPECT_EQ(dialog.closes, 2);
  EXPECT_TRUE(dialog.messages.empty());
}

TEST_F(ImportWorkflowTest, UniqueNameSkipsFilesButNotFolders) {
  library.Write("workplace/A/a.jpg", "");
  library.Write("workplace/A/Copy of a.jpg", "");
  library.Write("workplace/A/b.jpg/.keep", "");
  const std::string folder = library.Path("workplace/A");
  // a.jpg and "Copy of a.jpg" are both files, so two prefixes are needed. b.jpg is only a folder
  // and is not counted, and the name after the last backslash is used.
  EXPECT_EQ(form.MakeUniqueName("/c/x/a.jpg", folder), "Copy of Copy of a.jpg");
  EXPECT_EQ(form.MakeUniqueName("C:\\c\\b.jpg", folder), "b.jpg");
  EXPECT_EQ(form.MakeUniqueName("/c/new.jpg", folder), "new.jpg");
}

TEST_F(ImportWorkflowTest, CopyAppendsToAnExistingPhotoList) {
  library.Write("workplace/A/photo.alb", "/p/one.jpg\r\n/p/two.jpg\r\n");
  const std::string source = library.dir.WriteFile("cache/three.jpg", "3").string();
  form.FormShow();  // reads the library root, where the lock lives
  // The copy's path is appended after the existing lines, with CR LF.
  form.CopyPictureToAlbum(source, library.Path("workplace/A"));
  EXPECT_EQ(library.Read("workplace/A/photo.alb"),
            "/p/one.jpg\r\n/p/two.jpg\r\n" + library.Path("workplace/A/three.jpg") + "\r\n");
}

TEST_F(ImportWorkflowTest, SendStopsAtTheFirstFailureAndReportsIt) {
  library.Write("workplace/Album.alb", "A\r\n");
  library.Write("workplace/A/.keep", "");
  library.CachePicture(cache, "u1", "one.jpg");
  library.CachePicture(cache, "u2", "two.jpg");
  library.CachePicture(cache, "u3", "three.jpg");
  Open("u1|u2|u3|");
  // Removing u2's cached file makes the second copy fail: one.jpg is kept and listed, three.jpg is
  // never tried, and one message and one close follow.
  std::filesystem::remove(cache.entries["u2"]);  // gone from the cache since the list was built
  form.Button1Click();
  EXPECT_EQ(dialog.messages, std::vector<std::string>{"Fail to move file"});
  EXPECT_EQ(dialog.closes, 1);
  EXPECT_EQ(library.Read("workplace/A/photo.alb"), library.Path("workplace/A/one.jpg") + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(library.Path("workplace/A/three.jpg")));
}

TEST_F(ImportWorkflowTest, SendToAMissingAlbumFolderWritesNothing) {
  // The album's folder does not exist, so the send makes neither it nor a photo list.
  library.Write("workplace/Album.alb", "Gone\r\n");
  library.CachePicture(cache, "u", "p.jpg");
  Open("u|");
  const auto before = Snapshot(library.dir.path());
  form.Button1Click();
  EXPECT_EQ(dialog.messages, std::vector<std::string>{"Fail to move file"});
  EXPECT_EQ(Snapshot(library.dir.path()), before);
}

TEST_F(ImportWorkflowTest, SendRefusesADotDotAlbumFromTheCatalogue) {
  // The name after the last backslash is "..", so the send checks the chosen album's name again
  // and writes nothing.
  library.Write("workplace/Album.alb", "C:\\Lib\\workplace\\..\r\n");
  library.CachePicture(cache, "u", "p.jpg");
  Open("u|");
  EXPECT_EQ(form.AlbumName(), "..");
  const auto before = Snapshot(library.dir.path());
  form.Button1Click();
  EXPECT_EQ(dialog.messages, std::vector<std::string>{"The album name is not valid, please rename."});
  EXPECT_EQ(Snapshot(library.dir.path()), before);
}

TEST_F(ImportWorkflowTest, WithoutAnAlbumPicturesLandInTheWorkFolder) {
  // With no catalogue no album is chosen, so the copy and photo.alb go into the work folder.
  library.CachePicture(cache, "u", "p.jpg");
  Open("u|");
  form.Button1Click();
  EXPECT_TRUE(std::filesystem::exists(library.Path("workplace/p.jpg")));
  EXPECT_TRUE(std::filesystem::exists(library.Path("workplace/photo.alb")));
}

TEST_F(ImportWorkflowTest, CancelWritesNothingAndCloseFreesTheForm) {
  library.Write("workplace/Album.alb", "A\r\n");
  library.Write("workplace/A/.keep", "");
  library.CachePicture(cache, "u", "p.jpg");
  Open("u|");
  const auto before = Snapshot(library.dir.path());
  form.Button2Click();
  // It starts as caHide so that the change to caFree can be seen.
  TCloseAction action = TCloseAction::caHide;
  form.FormClose(action);
  EXPECT_EQ(action, TCloseAction::caFree);
  EXPECT_EQ(dialog.closes, 1);
  EXPECT_EQ(Snapshot(library.dir.path()), before);
}

// A cache that cannot be read at all, told apart from uncached URLs.
class BrokenCache : public UrlResolver {
public:
  // Never names a file; all that matters is Resolve, which reports the whole cache as unusable.
  std::optional<std::string> LocalFileOf(const std::string&) override { return std::nullopt; }
  UrlResolution Resolve(const std::string&) override {
    ++lookups;
    return {UrlResolution::Status::kCacheUnusable, "", "cache index /s/index.sqlite is corrupt"};
  }
  int lookups = 0;
};

TEST(BrokenCacheTest, ACacheThatCannotBeReadIsReportedOnceWithItsCause) {
  ScratchLibrary library;
  FakeDialog dialog;
  BrokenCache cache;
  ImportWorkflow form(dialog, cache, [&] { return std::optional<std::string>(library.Root()); });
  form.SetUrlList("u1|u2|u3|");
  form.FormShow();
  form.FormActivate();
  // Three URLs give no entries and no uncached reports, only one message carrying the cause.
  EXPECT_EQ(form.Pictures().Count(), 0);
  EXPECT_TRUE(dialog.unresolved.empty()) << "not reported as uncached URLs";
  EXPECT_EQ(dialog.messages,
            std::vector<std::string>{"The browser cache cannot be read: cache index /s/index.sqlite is corrupt"});
}

TEST_F(ImportWorkflowTest, AnEmptyFolderWithoutALineIsAdoptedByNewAlbum) {
  // What a create interrupted between its folder and its line leaves behind.
  library.Write("workplace/Album.alb", "A\r\n");
  // An empty folder without a catalogue line is taken over, with no message.
  std::filesystem::create_directory(library.Path("workplace/Trip"));
  Open("");
  form.CreateAlbum("Trip");
  EXPECT_TRUE(dialog.messages.empty());
  EXPECT_EQ(library.Read("workplace/Album.alb"), "A\r\n" + AlbumLine("Trip"));
  EXPECT_EQ(form.AlbumName(), "Trip");
  // Once listed it is an existing album; a folder with files in it is one too.
  form.CreateAlbum("Trip");
  library.Write("workplace/Full/x.jpg", "x");
  form.CreateAlbum("Full");
  EXPECT_EQ(dialog.messages, (std::vector<std::string>{"The album is existent,please rename.",
                                                       "The album is existent,please rename."}));
  EXPECT_EQ(library.Read("workplace/Album.alb"), "A\r\n" + AlbumLine("Trip"));
}

TEST_F(ImportWorkflowTest, PicturesNamedLikeCataloguesOrDotFilesGetACopyName) {
  // A web page chooses the cached file's name; it must never become a
  // catalogue, nor one of our lock or temporary files.
  library.Write("workplace/Album.alb", "A\r\n");
  library.Write("workplace/A/photo.alb", "/p/old.jpg\r\n");
  // Case variants of the catalogue names, names like the temporary and lock files, and a dot file.
  // Each is cached in its own numbered folder so that equal names do not collide in the cache.
  const std::vector<std::string> names{"photo.alb", "ALBUM.ALB", "Photo.Alb", ".photo.alb.tmp-0123abcd",
                                       ".snaphook.lock", ".hidden.jpg"};
  std::string urls;
  for (size_t i = 0; i < names.size(); ++i) {
    library.CachePicture(cache, "u" + std::to_string(i), std::to_string(i) + "/" + names[i], "evil " + names[i]);
    urls += "u" + std::to_string(i) + "|";
  }
  Open(urls);
  // Everything is ticked, as most of these names would not be ticked by extension.
  form.Button3Click();
  form.Button1Click();
  EXPECT_TRUE(dialog.messages.empty());
  const std::string folder = library.Path("workplace/A/");
  std::string expected_list = "/p/old.jpg\r\n";
  for (const std::string& name : names) {
    EXPECT_EQ(library.Read("workplace/A/Copy of " + name), "evil " + name);
    expected_list += folder + "Copy of " + name + "\r\n";
  }
  EXPECT_EQ(library.Read("workplace/A/photo.alb"), expected_list);

  // Without an album the work folder receives them, beside Album.alb.
  library.Write("workplace/Album.alb", "");
  // With no catalogue, no album is chosen and the picture goes to the work folder.
  std::filesystem::remove(library.Path("workplace/Album.alb"));
  FakeCache other_cache;
  const std::string evil = library.CachePicture(other_cache, "w", "w/Album.alb", "not a catalogue");
  FakeDialog other_dialog;
  ImportWorkflow other(other_dialog, other_cache, [this] { return std::optional<std::string>(library.Root()); });
  other.SetUrlList("w|");
  other.FormShow();
  other.FormActivate();
  other.Button3Click();
  other.Button1Click();
  // The picture named Album.alb must not become the work folder's catalogue; it arrives as a copy
  // name.
  EXPECT_FALSE(std::filesystem::exists(library.Path("workplace/Album.alb")));
  EXPECT_EQ(library.Read("workplace/Copy of Album.alb"), "not a catalogue");
}

TEST_F(ImportWorkflowTest, StaleTemporaryFilesOfOursAreRemovedUnderTheLock) {
  library.Write("workplace/Album.alb", "A\r\n");
  library.Write("workplace/A/photo.alb", "");
  // Two hours old counts as stale; the fresh file below does not.
  const auto two_hours_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  // Two names match the pattern; one has a prefix before it, and one uses uppercase hex.
  for (const std::string name : {".photo.alb.tmp-0123abcd", ".snaphook-copy.tmp-89abcdef", "Copy of .x.tmp-01234567",
                                 ".photo.alb.tmp-0123ABCD"}) {
    library.Write("workplace/A/" + name, "left over");
    std::filesystem::last_write_time(library.Path("workplace/A/" + name), two_hours_ago);
  }
  // A recent file of the same pattern is left for the import still using it.
  library.Write("workplace/A/.photo.alb.tmp-fedcba98", "another import's, still running");
  library.CachePicture(cache, "u", "p.jpg");
  Open("u|");
  form.Button1Click();
  EXPECT_TRUE(dialog.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(library.Path("workplace/A/.photo.alb.tmp-0123abcd")));
  EXPECT_FALSE(std::filesystem::exists(library.Path("workplace/A/.snaphook-copy.tmp-89abcdef")));
  // Only our exact pattern, and only when old.
  EXPECT_TRUE(std::filesystem::exists(library.Path("workplace/A/Copy of .x.tmp-01234567")));
  EXPECT_TRUE(std::filesystem::exists(library.Path("workplace/A/.photo.alb.tmp-0123ABCD")));
  EXPECT_TRUE(std::filesystem::exists(library.Path("workplace/A/.photo.alb.tmp-fedcba98")));
}

TEST_F(ImportWorkflowTest, ReadOnlyCataloguesAreNeitherReplacedNorAddedTo) {
  // The mode bits count for every user, root included.
  library.Write("workplace/Album.alb", "A\r\n");
  library.Write("workplace/A/photo.alb", "/p/old.jpg\r\n");
  // Only the owner may read. The send fails with a message, creating raises EFCreateError, and
  // nothing changes.
  std::filesystem::permissions(library.Path("workplace/Album.alb"), std::filesystem::perms::owner_read);
  std::filesystem::permissions(library.Path("workplace/A/photo.alb"), std::filesystem::perms::owner_read);
  library.CachePicture(cache, "u", "p.jpg");
  Open("u|");
  const auto before = Snapshot(library.dir.path());
  form.Button1Click();
  EXPECT_EQ(dialog.messages, std::vector<std::string>{"Fail to move file"});
  EXPECT_THROW(form.CreateAlbum("B"), toolkit::EFCreateError);
  EXPECT_EQ(Snapshot(library.dir.path()), before);
}

TEST_F(ImportWorkflowTest, CataloguesHoldingANulByteAreRefusedAndLeftAlone) {
  // The explicit lengths keep the NUL inside each string; this one is 3 + 1 + 3 = 7 bytes.
  const std::string album_list = std::string("A\r\n\0B\r\n", 7);
  const std::string photo_list = std::string("/p/one.jpg\r\n\0/p/two.jpg\r\n", 26);
  library.Write("workplace/Album.alb", album_list);
  library.Write("workplace/A/photo.alb", photo_list);
  library.CachePicture(cache, "u", "p.jpg");
  Open("u|");
  const auto before = Snapshot(library.dir.path());
  form.Button1Click();
  // The send fails, and ErrorDetail gives the cause naming the NUL byte.
  EXPECT_EQ(dialog.messages, std::vector<std::string>{"Fail to move file"});
  ASSERT_EQ(dialog.details.size(), 1u);
  EXPECT_NE(dialog.details[0].find("NUL byte"), std::string::npos) << dialog.details[0];
  // Creating refuses the catalogue with ECatalogueError instead of rewriting it.
  EXPECT_THROW(form.CreateAlbum("C"), ECatalogueError);
  EXPECT_EQ(Snapshot(library.dir.path()), before);
  EXPECT_EQ(library.Read("workplace/A/photo.alb"), photo_list);
}

TEST_F(ImportWorkflowTest, CopyNamesSwitchToACountedFormBeforeTheNameLimit) {
  const std::string folder = library.Path("workplace/A");
  const std::string base = std::string(200, 'n') + ".jpg";  // 204 bytes: six "Copy of " fit in 255
  const std::string source = library.dir.WriteFile("cache/" + base, "p").string();
  std::vector<std::string> names;
  library.Write("workplace/A/photo.alb", "");
  form.FormShow();
  // Nine copies of the same source into one folder.
  for (int i = 0; i < 9; ++i) {
    form.CopyPictureToAlbum(source, folder);
    // Keeps the name after the folder and its slash.
    names.push_back(dialog.copied.back().substr(folder.size() + 1));
  }
  std::string prefixed = base;
  // 204 + 6 × 8 = 252 fits in 255, while a seventh prefix would give 260. So copies 0 to 6 carry 0
  // to 6 prefixes and the eighth switches to "Copy (7) of", 216 bytes.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(names[i], prefixed);
    prefixed = "Copy of " + prefixed;
  }
  EXPECT_EQ(names[7], "Copy (7) of " + base);
  EXPECT_EQ(names[8], "Copy (8) of " + base);
  // A short name: 30 prefixes fit, the 31st copy is counted.
  std::string copy = "name.jpg";
  // Writes name.jpg and its copies with 1 to 30 prefixes: 8 + 30 × 8 = 248 fits, while 31 prefixes
  // would give 256.
  for (int i = 0; i <= 30; ++i, copy = "Copy of " + copy) library.Write("workplace/A/" + copy, "");
  EXPECT_EQ(form.MakeUniqueName("/c/name.jpg", folder), "Copy (31) of name.jpg");
  library.Write("workplace/A/Copy (31) of name.jpg", "");
  // With "Copy (31)" taken, the count goes on to 32.
  EXPECT_EQ(form.MakeUniqueName("/c/name.jpg", folder), "Copy (32) of name.jpg");
  // A name too long for any prefix loses stem bytes, never its extension.
  const std::string longest = std::string(247, 'l') + ".jpeg";
  EXPECT_EQ(form.MakeUniqueName("/c/" + longest, folder), longest);
  library.Write("workplace/A/" + longest, "");
  const std::string next = form.MakeUniqueName("/c/" + longest, folder);
  EXPECT_EQ(next, "Copy (1) of " + std::string(255 - 12 - 5, 'l') + ".jpeg");
}

// Catalogue files that cannot be read or replaced, by injected I/O failures
// (permissions do not stop root).
class CatalogueFailureTest : public ImportWorkflowTest {
protected:
  // The predicate fails the given operation on that exact path only, after letting the first
  // `skip` matches through. The count sits behind a shared_ptr so that every copy of the predicate
  // shares it.
  static fs::FaultPredicate FailOn(fs::FsOperation failing, std::string file, int skip = 0) {
    auto seen = std::make_shared<int>(0);
    return [=](fs::FsOperation operation, const std::string& path) {
      return operation == failing && path == file && (*seen)++ >= skip;
    };
  }
};

TEST_F(CatalogueFailureTest, UnreadableAlbumListRaisesOpenError) {
  library.Write("workplace/Album.alb", "A\r\n");
  // Every read of Album.alb fails, so both activation and creating raise EFOpenError and the file
  // is untouched.
  fs::ScopedFaultInjector locked(FailOn(fs::FsOperation::kReadFile, library.Path("workplace/Album.alb")));
  form.FormShow();
  EXPECT_THROW(form.FormActivate(), toolkit::EFOpenError);
  EXPECT_THROW(form.CreateAlbum("B"), toolkit::EFOpenError);
  EXPECT_EQ(library.Read("workplace/Album.alb"), "A\r\n");
}

TEST_F(CatalogueFailureTest, InterruptedAlbumListRewriteKeepsThePreviousFile) {
  const std::string file = library.Path("workplace/Album.alb");
  form.FormShow();
  // Each step of the catalogue's replacement fails in turn.
  for (fs::FsOperation step : {fs::FsOperation::kAtomicCreateTemp, fs::FsOperation::kAtomicWrite,
                               fs::FsOperation::kAtomicSync, fs::FsOperation::kAtomicRename}) {
    library.Write("workplace/Album.alb", "A\r\n");
    {  // the line and its tail are one write: when it fails, the file is as it was
      fs::ScopedFaultInjector fail(FailOn(step, file));
      EXPECT_THROW(form.CreateAlbum("B"), toolkit::EFCreateError);
    }
    EXPECT_EQ(library.Read("workplace/Album.alb"), "A\r\n");
    // ... and the folder made for the line is gone again, so "B" can be created later
    EXPECT_FALSE(std::filesystem::exists(library.Path("workplace/B")));
    // Album.alb is the work folder's only entry after each failure: no temporary file and no
    // folder "B".
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(library.Path("workplace")),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
  }
  // With the injector gone, the same name now succeeds.
  form.CreateAlbum("B");
  EXPECT_EQ(library.Read("workplace/Album.alb"), "A\r\n" + AlbumLine("B"));
}

TEST_F(CatalogueFailureTest, PhotoListThatCannotBeReplacedFailsTheSendAndTakesTheCopyBack) {
  library.Write("workplace/Album.alb", "A\r\n");
  library.Write("workplace/A/photo.alb", "/p/old.jpg\r\n");
  library.CachePicture(cache, "u", "p.jpg");
  Open("u|");
  // The photo list cannot be renamed into place, so the send fails, the list keeps its old line
  // and p.jpg is removed again.
  fs::ScopedFaultInjector fail(FailOn(fs::FsOperation::kAtomicRename, library.Path("workplace/A/photo.alb")));
  form.Button1Click();
  EXPECT_EQ(dialog.messages, std::vector<std::string>{"Fail to move file"});
  EXPECT_EQ(library.Read("workplace/A/photo.alb"), "/p/old.jpg\r\n");
  EXPECT_FALSE(std::filesystem::exists(library.Path("workplace/A/p.jpg")));
}

TEST_F(CatalogueFailureTest, UnreadablePhotoListFailsTheSend) {
  library.Write("workplace/Album.alb", "A\r\n");
  library.Write("workplace/A/photo.alb", "/p/old.jpg\r\n");
  library.CachePicture(cache, "u", "p.jpg");
  Open("u|");
  // Reading the photo list fails, so nothing is appended and the send reports a failure.
  fs::ScopedFaultInjector fail(FailOn(fs::FsOperation::kReadFile, library.Path("workplace/A/photo.alb")));
  form.Button1Click();
  EXPECT_EQ(dialog.messages, std::vector<std::string>{"Fail to move file"});
  EXPECT_EQ(library.Read("workplace/A/photo.alb"), "/p/old.jpg\r\n");
}

// Restores the working directory when a test changed it.
class CurrentDirectory {
public:
  // The old directory is saved before the change so the destructor can go back, even when an
  // assertion ends the test early.
  explicit CurrentDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentDirectory() { std::filesystem::current_path(previous_); }

private:
  std::filesystem::path previous_;
};

TEST(MissingLibraryRootTest, PathsBecomeRelativeToTheWorkingDirectory) {
  testing::ScratchDir cwd;
  std::filesystem::create_directory(cwd / "workplace");
  CurrentDirectory inside(cwd.path());
  FakeDialog dialog;
  FakeCache cache;
  const std::string picture = cwd.WriteFile("cache/p.jpg", "p").string();
  cache.entries["u"] = picture;
  // The provider gives no root, so LibraryRoot is empty and every path is relative to the working
  // directory.
  ImportWorkflow form(dialog, cache, [] { return std::optional<std::string>(); });
  form.SetUrlList("u|");
  form.FormShow();
  form.FormActivate();
  EXPECT_EQ(form.LibraryRoot(), "");
  form.CreateAlbum("T");
  form.Button1Click();
  // The line starts "workplace/T" with no root, and the tail's paths have no prefix.
  EXPECT_EQ(testing::ScratchDir::ReadFile(cwd / "workplace/Album.alb"),
            "workplace/T@$Tpagebk/PageBK09$E#TPageFM/pagefm01#E%T1clBackground%E\r\n");
  EXPECT_EQ(testing::ScratchDir::ReadFile(cwd / "workplace/T/photo.alb"), "workplace/T/p.jpg\r\n");
  EXPECT_EQ(testing::ScratchDir::ReadFile(cwd / "workplace/T/p.jpg"), "p");
}

}  // namespace
}  // namespace snaphook
