/*
 * Replays the import dialog's user actions from the command line. The arguments are parsed into
 * ImportOptions and the URL list is read from exactly one source. The actions then run on an
 * ImportWorkflow in a fixed order: show, activate, the optional all-pictures button, album choice
 * or creation, Send and close. CommandLineHost stands in for the dialog's window: it turns
 * messages into stderr lines and copied paths into stdout lines, and records whether a failure was
 * reported. That flag, together with any exception, decides the exit code.
 */
#include "tools/import/import_command.h"

#include <exception>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>

#include "imaging/io/lzw/install_hooks.h"
#include "import/album_library.h"
#include "import/import_workflow.h"
#include "platform/fs/files.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {
namespace {

constexpr const char* kProgram = "snaphook-import";

constexpr const char* kUsage =
    "usage: snaphook-import [--album NAME | --new-album NAME] [--all] (URLLIST | --from FILE | -)\n"
    "\n"
    "Imports the pictures of URLLIST (URLs each followed by \"|\") from the\n"
    "browser cache into an album of the photo library, as the import dialog's\n"
    "Send does. Only .jpg pictures are sent unless --all is given.\n"
    "\n"
    "  --album NAME      send to the existing album NAME (default: the first album)\n"
    "  --new-album NAME  create album NAME first, then send to it\n"
    "  --all             send every picture, not only the .jpg ones\n"
    "  --from FILE       read the URL list from FILE (a regular file)\n"
    "  -                 read the URL list from standard input\n"
    "  --help            show this text\n"
    "\n"
    "A list read from a file or standard input may put line breaks between its\n"
    "entries (\"URL|\" on each line); they are ignored. Long lists belong there:\n"
    "one command-line argument holds at most 128 KiB.\n"
    "\n"
    "Prints the path of every copied picture. Messages of the dialog and\n"
    "warnings about URLs missing from the cache go to stderr. Exit status:\n"
    "0 done, 1 a failure was reported (also when the browser cache cannot be\n"
    "read at all: no cache service library, or a broken store), 2 bad command line.\n";

// Unless help is asked for, exactly one of url_list, list_file and list_from_input must end up
// set.
struct ImportOptions {
  std::optional<std::string> album;
  std::optional<std::string> new_album;
  bool all = false;
  bool help = false;
  std::optional<std::string> url_list;   // given as an argument
  std::optional<std::string> list_file;  // --from FILE
  bool list_from_input = false;          // "-"
};

// Returns an error text, or "" when the command line is valid.
std::string ParseOptions(const std::vector<std::string>& args, ImportOptions& options) {
  // After "--" every word is positional, which lets a URL list that starts with '-' be given. A
  // lone "-" is never an option. A repeated --album or --new-album keeps its last value.
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool is_option = !options_ended && arg.starts_with("-") && arg != "-";
    if (!is_option) {
      if (arg == "-") {
        options.list_from_input = true;
      } else {
        // Two positional lists are refused at once; lists of different kinds are counted at the
        // end.
        if (options.url_list) return "more than one URL list given";
        options.url_list = arg;
      }
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--all") {
      options.all = true;
    } else if (arg == "--from") {
      if (i + 1 >= args.size()) return arg + " needs a file";
      if (options.list_file) return "more than one URL list given";
      options.list_file = args[++i];
    } else if (arg == "--album" || arg == "--new-album") {
      if (i + 1 >= args.size()) return arg + " needs a name";
      (arg == "--album" ? options.album : options.new_album) = args[++i];
    } else {
      return "unknown option " + arg;
    }
  }
  // Help skips the consistency checks, so "--help --album a --new-album b" still shows the usage.
  // An unknown option met earlier in the loop still wins.
  if (options.help) return "";
  if (options.album && options.new_album) return "--album and --new-album exclude each other";
  // The bools add up as 0 or 1 each.
  const int lists = options.url_list.has_value() + options.list_file.has_value() + options.list_from_input;
  if (lists > 1) return "more than one URL list given";
  if (lists == 0) return "no URL list given";
  return "";
}

// The URL list from wherever the command line said. No URL holds a line
// break, so the ones of a file or of standard input (one "URL|" per line,
// a final newline) are dropped rather than taken into the next URL. Raises
// toolkit::EFOpenError when the file is missing or not a regular file (a
// FIFO is refused at once, never waited on).
std::string ReadUrlList(const ImportOptions& options, std::istream& in) {
  // A list given as an argument is returned untouched; line breaks are removed only from file or
  // stdin text.
  if (options.url_list) return *options.url_list;
  std::string text;
  if (options.list_file) {
    text = fs::ReadTextFile(*options.list_file);
  } else {
    // Reads standard input up to EOF. bad() tells a real read error apart from reaching the end,
    // which sets only eof and fail.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw toolkit::EStreamError("Cannot read the URL list from standard input");
  }
  // Removing '\r' as well lets CRLF files work.
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// The dialog's boxes and views, reduced to text.
class CommandLineHost : public ImportDialogHost {
public:
  CommandLineHost(std::string new_album_name, std::ostream& out, std::ostream& err)
      : new_album_name_(std::move(new_album_name)), out_(out), err_(err) {}

  bool FailureReported() const { return failure_reported_; }

  // The workflow calls this to get the LZW hooks installed, as the image tool's main does.
  void InstallCodecHooks() override { InstallLzwHooks(); }
  void ShowMessage(const std::string& text) override {
    // Every message the dialog shows reports a failure.
    err_ << kProgram << ": " << text << "\n";
    failure_reported_ = true;
  }
  // Answers every prompt with the --new-album name, ignoring title and default; it is empty when
  // none was given.
  std::string InputBox(const std::string&, const std::string&, const std::string&) override {
    return new_album_name_;
  }
  // No window exists, so there is nothing to preview or close.
  void PreviewFile(const std::string&) override {}
  void CloseDialog() override {}
  // An unreadable cache counts as a failure, so the exit status becomes 1.
  void CacheUnusable(const std::string& cause) override {
    err_ << kProgram << ": " << kCacheUnusableMessage << cause << "\n";
    failure_reported_ = true;
  }
  // A skipped URL is only a warning and does not set failure_reported_.
  void UrlNotResolved(const std::string& url) override {
    // One write per line: standard error is unbuffered, and a long list may
    // hold a hundred thousand such lines.
    err_ << std::string(kProgram) + ": warning: not in the browser cache, skipped: " + url + "\n";
  }
  void PictureCopied(const std::string& target) override { out_ << target << "\n"; }
  // Details are printed without marking a failure; only ShowMessage and CacheUnusable set the
  // flag.
  void ErrorDetail(const std::string& detail) override { err_ << kProgram << ": " << detail << "\n"; }

private:
  std::string new_album_name_;
  std::ostream& out_;
  std::ostream& err_;
  bool failure_reported_ = false;
};

int RunImport(const ImportOptions& options, UrlResolver& resolver, LibraryRootSource root_source,
              std::istream& in, std::ostream& out, std::ostream& err) {
  // Read before the workflow exists, so a missing list file throws before any action runs.
  const std::string url_list = ReadUrlList(options, in);
  CommandLineHost host(options.new_album.value_or(""), out, err);
  ImportWorkflow form(host, resolver, std::move(root_source));
  form.SetUrlList(url_list);
  form.FormShow();
  form.FormActivate();
  // --all maps to Button3Click, applied before the album is chosen and Send is pressed.
  if (options.all) form.Button3Click();
  if (options.album) {
    // A negative index means no album of that name. The run stops with status 1 before anything is
    // sent.
    const int node = form.Albums().IndexOf(*options.album);
    if (node < 0) {
      err << kProgram << ": no album named \"" << *options.album << "\" in "
          << AlbumListPath(form.LibraryRoot()) << "\n";
      return kImportFailed;
    }
    // Picks the album the way a left click on its node in the tree would.
    form.TreeView1MouseDown(TMouseButton::mbLeft, node);
  } else if (options.new_album) {
    // The new album's name reaches the workflow through InputBox. A failure reported while
    // creating it stops the run before Send.
    form.Button4Click();
    if (host.FailureReported()) return kImportFailed;
  }
  form.Button1Click();
  // FormClose takes the action by reference, so it needs a variable, which starts at caNone.
  TCloseAction action = TCloseAction::caNone;
  form.FormClose(action);
  return host.FailureReported() ? kImportFailed : kImportOk;
}

}  // namespace

// A bad command line gives the usage on err and status 2, and help gives it on out with status 0.
// Any std::exception from the run, such as EFOpenError from ReadUrlList, becomes status 1.
int RunImportCommand(const std::vector<std::string>& args, UrlResolver& resolver,
                     LibraryRootSource root_source, std::istream& in, std::ostream& out, std::ostream& err) {
  ImportOptions options;
  if (const std::string problem = ParseOptions(args, options); !problem.empty()) {
    err << kProgram << ": " << problem << "\n" << kUsage;
    return kImportUsage;
  }
  if (options.help) {
    out << kUsage;
    return kImportOk;
  }
  try {
    return RunImport(options, resolver, std::move(root_source), in, out, err);
  } catch (const std::exception& error) {
    err << kProgram << ": " << error.what() << "\n";
    return kImportFailed;
  }
}

}  // namespace snaphook
