// snaphook-img: inspects and converts pictures with the image I/O component.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "describe.h"
#include "imaging/io/RavadIvIO.h"
#include "imaging/io/codec_table.h"
#include "imaging/io/format_registry.h"
#include "imaging/io/lzw/install_hooks.h"
#include "platform/toolkit/exceptions.h"

namespace {

using snaphook::TIOFileTypeId;
using snaphook::VUdezaZeDE;

// The usage status 64 is the value that sysexits.h names EX_USAGE. Status 1 covers any file that
// could not be read or written.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 64;

// The same text goes to stdout for help and to stderr after every usage error.
constexpr const char kUsage[] =
    "usage: snaphook-img COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  info FILE...             read the header of each FILE and print what it says\n"
    "  convert IN OUT [OPTIONS] load IN and save it as OUT, formats by extension\n"
    "      --quality N          quality 1..100 of JPEG (default 50), WebP (written\n"
    "                           lossy; default 75) and AVIF (100 lossless; default 60)\n"
    "      --progressive        write a progressive JPEG\n"
    "      --scale auto|1|2|4|8 JPEG read scaling; auto picks the smallest scale that\n"
    "                           still gives at least --width x --height\n"
    "      --width W --height H the wanted size for --scale auto\n"
    "  formats                  list the known formats and what this build can do\n"
    "\n"
    "exit status: 0 done, 1 a file could not be read or written, 64 bad usage\n";

// Prints the message and then the whole usage text to stderr. It returns 64 so that a caller can
// write `return UsageError(...)` directly.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "snaphook-img: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

// Falls back to a fixed phrase when FindFormatByType returns null, so the result can always go
// into a message.
std::string FormatName(TIOFileTypeId id) {
  const snaphook::TIOFormatEntry* entry = snaphook::FindFormatByType(id);
  return entry ? entry->Description : "an unknown format";
}

// Prints one row per registered format. The read and write columns come from CanRead and CanWrite,
// so a format can be listed yet show "no" in either column.
int RunFormats(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return UsageError("formats takes no arguments");
  std::printf("%-4s %-34s %-28s %-4s %s\n", "id", "description", "extensions", "read", "write");
  for (const snaphook::TIOFormatEntry& entry : snaphook::RegisteredFormats()) {
    std::printf("%-4d %-34s %-28s %-4s %s\n", entry.FileType, entry.Description.c_str(), entry.Extensions.c_str(),
                snaphook::CanRead(entry.FileType) ? "yes" : "no", snaphook::CanWrite(entry.FileType) ? "yes" : "no");
  }
  return kExitOk;
}

// Handles each file on its own. A failing file sets the status to 1 but does not stop the loop, so
// the remaining files are still described.
int RunInfo(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return UsageError("info needs at least one FILE");
  int status = kExitOk;
  for (const std::string& file : arguments) {
    try {
      // Opening a stream first turns a missing or unreadable file into a toolkit exception with a
      // message. The stream lives only inside the try block, so the file is closed again at once.
      // The header read after it is judged only by FileType.
      snaphook::toolkit::TFileStream probe(file, snaphook::toolkit::TFileMode::fmOpenRead);
    } catch (const snaphook::toolkit::Exception& e) {
      std::fprintf(stderr, "snaphook-img: %s\n", e.what());
      status = kExitFailure;
      continue;
    }
    // A new object for each file, so nothing that one file set in the parameters is seen by the
    // next.
    VUdezaZeDE io;
    io.ReadParamsFromFile(file);
    // The name goes to stdout even when the file then proves unreadable; the error for it goes to
    // stderr.
    std::printf("%s\n", file.c_str());
    if (io.Params().FileType == snaphook::ioftUnknown) {
      std::fprintf(stderr, "snaphook-img: %s: not a picture this build can read\n", file.c_str());
      status = kExitFailure;
      continue;
    }
    snaphook::imgtool::PrintParams(stdout, io.Params());
  }
  return status;
}

// Quality and scale are optional so that "not given" stays apart from any value. A width or height
// of 0 means not given; these are only used with --scale auto.
struct ConvertOptions {
  std::string input;
  std::string output;
  std::optional<int> quality;
  bool progressive = false;
  std::optional<snaphook::TIOJpegScale> scale;
  int width = 0;
  int height = 0;
};

// The input must be all digits in base 10 within [low, high]. "50x" leaves end on 'x' and is
// rejected, and "" is rejected outright. An overflowing value is clamped by strtol to LONG_MAX and
// then fails the high check.
std::optional<int> ParseInt(const std::string& text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

// Only these exact spellings match; "01" or "AUTO" give nothing.
std::optional<snaphook::TIOJpegScale> ParseScale(const std::string& text) {
  if (text == "auto") return snaphook::ijsAuto;
  if (text == "1") return snaphook::ijsFull;
  if (text == "2") return snaphook::ijsHalf;
  if (text == "4") return snaphook::ijsQuarter;
  if (text == "8") return snaphook::ijsEighth;
  return std::nullopt;
}

// Returns an error message, or nothing when the arguments are sound.
std::optional<std::string> ParseConvert(const std::vector<std::string>& arguments, ConvertOptions& options) {
  // Options and file names may come in any order. The non-option words are taken in turn as IN,
  // then OUT. A repeated option keeps its last value.
  std::vector<std::string> files;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Checked before `arguments[++i]` is read. The word after a value-taking option is consumed
    // even if it starts with "--", so "--width --height" fails as a non-number.
    const bool has_value = i + 1 < arguments.size();
    if (argument == "--progressive") {
      options.progressive = true;
    } else if (argument == "--quality" || argument == "--scale" || argument == "--width" || argument == "--height") {
      if (!has_value) return argument + " needs a value";
      const std::string& value = arguments[++i];
      if (argument == "--quality") {
        if (!(options.quality = ParseInt(value, 1, 100))) return "--quality takes a number from 1 to 100";
      } else if (argument == "--scale") {
        if (!(options.scale = ParseScale(value))) return "--scale takes auto, 1, 2, 4 or 8";
      } else {
        // The upper bound of 2^30 keeps any size well inside an int.
        const std::optional<int> size = ParseInt(value, 1, 1 << 30);
        if (!size) return argument + " takes a positive number";
        (argument == "--width" ? options.width : options.height) = *size;
      }
    } else if (argument.rfind("--", 0) == 0) {
      // `rfind("--", 0)` only tests the prefix. Words such as "-" or "-x" therefore count as file
      // names.
      return "unknown option " + argument;
    } else {
      files.push_back(argument);
    }
  }
  // For example, "convert a.jpg" gives one file and is refused, as does a third file name.
  if (files.size() != 2) return "convert needs IN and OUT";
  // Auto scaling needs a target size. A width and height given without auto are accepted but never
  // copied into the parameters.
  if (options.scale == snaphook::ijsAuto && (options.width <= 0 || options.height <= 0))
    return "--scale auto needs --width and --height";
  options.input = files[0];
  options.output = files[1];
  return std::nullopt;
}

// A bar on stderr, redrawn in place; only when stderr is a terminal.
void ShowProgress(const char* what, int percent) {
  // For example, 37% fills 37*40/100 = 14 cells with '#' and leaves 26 blank. The leading '\r'
  // redraws over the same line, and the flush shows the partial line at once.
  constexpr int kWidth = 40;
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r%-7s [%s%s] %3d%%", what, std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str(), percent);
  std::fflush(stderr);
}

// The output is written under a hidden temporary name beside it (with the
// same extension, so the format is chosen as for the output) and renamed over
// it only when the whole write worked: a failed conversion never replaces an
// existing output nor leaves a partial one behind.
class OutputBeside {
public:
  // For "out/pic.webp" the pattern becomes "out/.snaphook-img-XXXXXX.webp", and mkstemps replaces
  // the six Xs while keeping the 5-character suffix. A path with no slash uses ".", and a name
  // with no dot gets no suffix. Keeping the file in the output's folder makes the final rename
  // stay on one filesystem.
  explicit OutputBeside(const std::string& output) : output_(output) {
    const std::string::size_type slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string pattern = folder + "/.snaphook-img-XXXXXX" + extension;
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0) throw snaphook::toolkit::EFCreateError(output);
    ::fchmod(fd, ModeForOutput());
    ::close(fd);
    // Set only after creation worked. An empty temporary_ means there is nothing to remove.
    temporary_ = pattern;
  }
  // Removes the temporary file unless Commit has cleared the name. Every early return or exception
  // in RunConvert after construction therefore deletes it.
  ~OutputBeside() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  // A copy would give two owners that both unlink the same file.
  OutputBeside(const OutputBeside&) = delete;
  OutputBeside& operator=(const OutputBeside&) = delete;

  const std::string& TemporaryName() const { return temporary_; }

  // Makes the written file durable and puts it in the output's place.
  bool Commit() {
    // The fsync runs before the rename so the data is on disk by the time the new name appears. If
    // the fsync or the rename fails, temporary_ is kept, the destructor deletes the file and the
    // old output is untouched.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || ::rename(temporary_.c_str(), output_.c_str()) != 0) return false;
    temporary_.clear();
    return true;
  }

private:
  // An existing output keeps its mode; a new one gets what the umask allows.
  mode_t ModeForOutput() const {
    // `& 07777` keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    // The umask can only be read by setting it, so it is set to 0 and restored at once. For
    // example, umask 022 gives 0644.
    struct stat existing {};
    if (::stat(output_.c_str(), &existing) == 0) return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
  }

  std::string output_;
  std::string temporary_;
};

// Read settings (JpegScale, and Width and Height for auto) must be placed in the parameters before
// LoadFromFile.
int RunConvert(const std::vector<std::string>& arguments) {
  ConvertOptions options;
  if (const std::optional<std::string> error = ParseConvert(arguments, options)) return UsageError(*error);
  VUdezaZeDE io;
  // A reference into io, so later assignments change what SaveToFile uses.
  snaphook::TIOParamsVals& params = io.Params();
  if (options.scale) params.JpegScale = *options.scale;
  if (options.scale == snaphook::ijsAuto) {
    params.Width = options.width;
    params.Height = options.height;
  }
  // The progress bar is drawn only on a terminal, so redirected stderr gets no '\r' lines.
  const bool terminal = isatty(STDERR_FILENO) == 1;
  // The lambda captures this pointer by reference and reads it at every callback. Switching it to
  // "writing" before the save relabels the bar without installing a new handler.
  const char* stage = "reading";
  if (terminal) io.OnProgress = [&stage](snaphook::toolkit::TObject*, int percent) { ShowProgress(stage, percent); };
  try {
    io.LoadFromFile(options.input);
    // Ends the bar's line before any message that follows.
    if (terminal) std::fputc('\n', stderr);
    // A failed read shows up in Aborted, not as an exception. The format in the message comes from
    // the input's extension, falling back to the type the reader found.
    if (io.Aborted) {
      std::fprintf(stderr, "snaphook-img: %s: could not be read as %s\n", options.input.c_str(),
                   FormatName(snaphook::LoadTableLookup(snaphook::LowerFileExtension(options.input)).value_or(
                                  io.Params().FileType)).c_str());
      return kExitFailure;
    }
    // Reading describes the input in the same fields, so the write settings come after it.
    if (options.quality) {
      params.JpegQuality = *options.quality;
      params.WebpQuality = *options.quality;
      // A quality is a lossy coding's: a lossless WebP read keeps its kind only without one.
      params.WebpLossless = false;
      params.AvifQuality = *options.quality;
    }
    // Assigned even when false, so the output is progressive only with --progressive, whatever the
    // read set.
    params.JpegProgressive = options.progressive;
    stage = "writing";
    // Created only after a successful read, so a failed read never leaves a temporary file behind.
    OutputBeside output(options.output);
    io.SaveToFile(output.TemporaryName());
    if (terminal) std::fputc('\n', stderr);
    // Commit is tried only when the write did not abort. After an aborted write the next branch
    // reports it, and the destructor removes the temporary file.
    if (!io.Aborted && !output.Commit()) {
      std::fprintf(stderr, "snaphook-img: %s: could not be put in place\n", options.output.c_str());
      return kExitFailure;
    }
    if (io.Aborted) {
      std::fprintf(stderr, "snaphook-img: %s: could not be written (format not writable in this build, or the "
                   "writer failed)\n", options.output.c_str());
      return kExitFailure;
    }
  } catch (const std::exception& e) {
    // Ends the progress line so the error starts on a fresh one.
    if (terminal) std::fputc('\n', stderr);
    std::fprintf(stderr, "snaphook-img: %s\n", e.what());
    return kExitFailure;
  }
  return kExitOk;
}

// main dispatches by an exact match of the first argument against these names.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& arguments);
};

constexpr Command kCommands[] = {{"info", RunInfo}, {"convert", RunConvert}, {"formats", RunFormats}};

}  // namespace

int main(int argc, char** argv) {
  // Installed before dispatch, so it is in place for every command.
  snaphook::InstallLzwHooks();
  if (argc < 2) return UsageError("no command given");
  const std::string name = argv[1];
  // Help is recognised only as the first argument; "convert --help" is reported as an unknown
  // option.
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // Holds the words after the command name only.
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  for (const Command& command : kCommands)
    if (name == command.name) return command.run(arguments);
  return UsageError("unknown command " + name);
}
