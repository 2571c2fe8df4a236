// Reading the entries that may answer a URL, writing their bodies out for
// callers, and removing bodies nobody used for long.

#include "platform/inetcache/browser/browser_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <span>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/inetcache/browser/body_file_name.h"
#include "platform/inetcache/browser/digests.h"
#include "platform/inetcache/cache_file_names.h"
#include "platform/inetcache/chromium/simple_entry.h"
#include "platform/inetcache/chromium/simple_index.h"
#include "platform/inetcache/firefox/cache2_entry.h"

namespace snaphook::inetcache {

namespace fs = std::filesystem;
using namespace browser;

namespace browser {

bool BodyFileIntact(const UrlCacheEntry& entry) {
  struct stat status {};
  return !entry.local_file.empty() && ::lstat(entry.local_file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         static_cast<uint64_t>(status.st_size) == entry.size;
}

// Marks a body file as used now (its mtime), so that prune keeps it.
void Touch(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return;
  if (std::time(nullptr) - status.st_mtim.tv_sec < kTouchIntervalSeconds) return;
  ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
}

namespace {

// FILETIME ticks of a count of `units` per `ticks_per_unit`; 0 before 1601,
// the largest tick count after 30828 (the times come from files a web page
// helped to shape).
uint64_t TicksOf(int64_t units, int64_t ticks_per_unit) {
  int64_t ticks = 0;
  if (__builtin_mul_overflow(units, ticks_per_unit, &ticks) ||
      __builtin_add_overflow(ticks, static_cast<int64_t>(kUnixEpochTicks), &ticks)) {
    return units < 0 ? 0 : static_cast<uint64_t>(INT64_MAX);
  }
  return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

}  // namespace

uint64_t TicksFromUnixSeconds(int64_t seconds) { return TicksOf(seconds, static_cast<int64_t>(kTicksPerSecond)); }

uint64_t TicksFromUnixMicroseconds(int64_t microseconds) { return TicksOf(microseconds, 10); }

}  // namespace browser

namespace {

// Newer Chromium builds can keep a body zstd-compressed in the cache on top
// of what the server sent. Such a body starts with the zstd frame magic
// although neither its Content-Encoding nor its type says zstd; no picture
// format starts that way.
bool StoredCompressed(const HttpHead& head, const std::string& body) {
  static constexpr char kZstdMagic[] = "\x28\xb5\x2f\xfd";
  if (body.compare(0, 4, kZstdMagic, 4) != 0) return false;
  const std::string_view encoding = head.Header("Content-Encoding").value_or("");
  const std::string_view type = head.Header("Content-Type").value_or("");
  return encoding.find("zstd") == std::string_view::npos && type.find("zstd") == std::string_view::npos;
}

BodyRecord Refused(int64_t size, int64_t mtime_ns, std::string problem) {
  BodyRecord record;
  record.size = size;
  record.mtime_ns = mtime_ns;
  record.problem = std::move(problem);
  return record;
}

}  // namespace

std::optional<Candidate> BrowserCaches::State::Examine(SourceState& source, const std::string& name) {
  const fs::path path = source.source.entries_folder / name;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  Candidate candidate;
  candidate.source = &source;
  candidate.name = name;

  auto known = source.bodies.find(name);
  if (known == source.bodies.end()) {
    if (std::optional<BodyRecord> stored = LoadBody(source, name)) known = source.bodies.emplace(name, std::move(*stored)).first;
  }
  if (known != source.bodies.end() && known->second.size == status.st_size && known->second.mtime_ns == MtimeOf(status)) {
    if (!known->second.answerable) return std::nullopt;
    if (BodyFileIntact(known->second.entry)) {
      candidate.record = known->second;
      return candidate;
    }
  }

  // Read whole, then checked: the browser may change the file at any moment.
  Fd dir_fd{::open(source.source.entries_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  const std::optional<WholeFile> file = dir_fd.get() >= 0 ? ReadWholeFile(dir_fd.get(), name) : std::nullopt;
  if (!file) return std::nullopt;
  const int64_t size = static_cast<int64_t>(file->bytes.size());
  const BrowserFormat format = source.source.format;
  const ParsedEntry parsed =
      format == BrowserFormat::kChromium ? chromium::ParseEntry(file->bytes, name) : firefox::ParseEntry(file->bytes, name);
  BodyRecord record;
  std::string body;
  const bool sparse = format == BrowserFormat::kChromium && source.sparse.count(name.substr(0, 16));
  if (parsed.problem != EntryProblem::kNone) {
    record = Refused(size, file->mtime_ns, EntryProblemText(parsed.problem));
  } else if (sparse) {
    record = Refused(size, file->mtime_ns, "sparse");
  } else if (parsed.head.status != 200 && parsed.head.status != 203) {
    record = Refused(size, file->mtime_ns, "response " + std::to_string(parsed.head.status));
  } else {
    body.assign(reinterpret_cast<const char*>(file->bytes.data() + parsed.body_offset), parsed.body_size);
    std::string encoding{parsed.head.Header("Content-Encoding").value_or("")};
    if (format == BrowserFormat::kChromium && StoredCompressed(parsed.head, body)) encoding += encoding.empty() ? "zstd" : ", zstd";
    const DecodeProblem decoded = DecodeContent(encoding, body, kMaxDecodedSize);
    if (decoded != DecodeProblem::kNone) {
      record = Refused(size, file->mtime_ns, "body cannot be decoded");
    } else {
      record.size = size;
      record.mtime_ns = file->mtime_ns;
      record.answerable = true;
      UrlCacheEntry& entry = record.entry;
      entry.source_url = parsed.url;
      entry.size = body.size();
      entry.use_count = parsed.fetch_count;
      entry.header_info = parsed.head.Text();
      const int64_t entry_mtime_s = file->mtime_ns / 1000000000;
      if (parsed.response_time_us) {
        record.response_us = *parsed.response_time_us;
      } else if (const auto date = parsed.head.Header("Date"); date && ParseHttpDate(*date)) {
        record.response_us = *ParseHttpDate(*date) * 1000000;
      } else {
        record.response_us = parsed.entry_modified.value_or(entry_mtime_s) * 1000000;
      }
      record.written_us = parsed.entry_modified ? *parsed.entry_modified * 1000000 : file->mtime_ns / 1000;
      entry.last_sync = TicksFromUnixMicroseconds(record.response_us);
      if (const auto modified = parsed.head.Header("Last-Modified")) {
        if (const auto seconds = ParseHttpDate(*modified)) entry.last_modified = TicksFromUnixSeconds(*seconds);
      }
      const std::optional<int64_t> expiry = parsed.expiry ? parsed.expiry
                                                          : ExpiryOf(parsed.head, record.response_us / 1000000);
      if (expiry) entry.expire = TicksFromUnixSeconds(*expiry);
      entry.last_access = TicksFromUnixSeconds(parsed.last_fetched.value_or(entry_mtime_s));
      // A body written out earlier for this entry is replaced in place.
      if (known != source.bodies.end()) entry.local_file = known->second.entry.local_file;
    }
  }
  if (!record.answerable) {
    source.bodies[name] = record;
    SaveBody(source, name, record);
    return std::nullopt;
  }
  candidate.record = std::move(record);
  candidate.body = std::move(body);
  return candidate;
}

namespace {

[[noreturn]] void FailWrite(const std::string& what, int error_number) {
  throw UrlCacheError(error_number == ENOSPC ? ERROR_IO_DEVICE : ERROR_ACCESS_DENIED,
                      what + ": " + std::strerror(error_number));
}

void MakeFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) FailWrite("cannot create " + folder.string(), errno);
}

// A new file in <folder>/.incoming holding `bytes`, closed.
fs::path WriteIncoming(const fs::path& folder, const std::string& bytes) {
  const fs::path incoming = folder / kIncomingFolderName;
  MakeFolder(incoming);
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 64; ++attempt) {
    const fs::path path = incoming / (std::to_string(random()) + ".part");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) FailWrite("cannot create " + path.string(), errno);
    Fd guard{fd};
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      const ssize_t written = ::write(fd, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        const int error_number = written < 0 ? errno : EIO;
        ::unlink(path.c_str());
        FailWrite("cannot write " + path.string(), error_number);
      }
      data += written;
      left -= static_cast<size_t>(written);
    }
    return path;
  }
  throw UrlCacheError(ERROR_INTERNAL_ERROR, "no free temporary name in " + incoming.string());
}

}  // namespace

namespace {

// True when `path` is a regular file holding exactly `bytes`.
bool HoldsExactly(const fs::path& path, const std::string& bytes) {
  Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) != bytes.size()) {
    return false;
  }
  std::vector<uint8_t> held(bytes.size());
  return PreadAll(fd.get(), held.data(), held.size(), 0) && std::memcmp(held.data(), bytes.data(), bytes.size()) == 0;
}

}  // namespace

void BrowserCaches::State::WriteBody(Candidate& candidate) {
  SourceState& source = *candidate.source;
  UrlCacheEntry& entry = candidate.record.entry;
  const std::string& body = *candidate.body;
  MakeFolder(folder);
  // One sub-folder per entry file, named from where that file lives, so that
  // the same entry always lands in the same place.
  const std::string identity = source.source.entries_folder.string() + '\0' + candidate.name;
  const std::string subfolder_name = HexText(std::span<const uint8_t>(Sha1(BytesOf(identity)).data(), 4), true);
  const fs::path subfolder = folder / subfolder_name;
  MakeFolder(subfolder);
  const std::string base_name =
      BodyFileName(entry.source_url, ParseCrLfHead(entry.header_info).Header("Content-Type").value_or(""));
  fs::path placed;
  std::optional<fs::path> temporary;
  for (unsigned number = 0; placed.empty() && number < 1000; ++number) {
    const fs::path target = subfolder / NumberedFileName(base_name, number);
    struct stat status {};
    const bool taken = ::lstat(target.c_str(), &status) == 0;
    // The same body written out before (its record lost, or another entry's
    // identical copy) is used as it is: nothing is written twice.
    if (taken && HoldsExactly(target, body)) {
      placed = target;
      break;
    }
    if (!temporary) temporary = WriteIncoming(folder, body);
    // An older body of this very entry is replaced in place; any other file is left alone.
    const bool replace = taken && target == entry.local_file;
    if (taken && !replace) continue;
    if ((replace ? ::rename(temporary->c_str(), target.c_str())
                 : ::renameat2(AT_FDCWD, temporary->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)) == 0) {
      placed = target;
      temporary.reset();
    } else if (errno != EEXIST) {
      const int error_number = errno;
      ::unlink(temporary->c_str());
      FailWrite("cannot create " + target.string(), error_number);
    }
  }
  if (temporary) ::unlink(temporary->c_str());
  if (placed.empty()) throw UrlCacheError(ERROR_INTERNAL_ERROR, "no free file name left in " + subfolder.string());
  entry.local_file = placed;
  entry.file_extension = FileExtensionOf(placed.filename().string());
  source.bodies[candidate.name] = candidate.record;
  SaveBody(source, candidate.name, candidate.record);
}

namespace browser {

constexpr uint64_t kMaxIndexFileSize = 64ull << 20;

// When a Chromium entry was last used, from the cache's own index (re-read
// when it changed); nothing when the index does not know.
std::optional<int64_t> ChromiumLastUse(SourceState& source, const std::string& name) {
  const fs::path file = source.source.entries_folder / "index-dir" / "the-real-index";
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    source.last_used.clear();
    source.last_used_mtime_ns = -1;
  } else if (MtimeOf(status) != source.last_used_mtime_ns) {
    source.last_used.clear();
    source.last_used_mtime_ns = MtimeOf(status);
    Fd dir_fd{::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir_fd.get() >= 0 && static_cast<uint64_t>(status.st_size) <= kMaxIndexFileSize) {
      if (const std::optional<WholeFile> index = ReadWholeFile(dir_fd.get(), file.filename().string())) {
        if (auto read = chromium::ReadIndexLastUsed(index->bytes)) source.last_used = std::move(*read);
      }
    }
  }
  uint64_t hash = 0;
  for (char c : std::string_view{name}.substr(0, 16)) hash = (hash << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  const auto found = source.last_used.find(hash);
  if (found == source.last_used.end()) return std::nullopt;
  return found->second;
}

}  // namespace browser

PruneResult PruneBrowserBodies(const fs::path& folder, std::chrono::seconds age) {
  PruneResult result;
  const int64_t limit = static_cast<int64_t>(std::time(nullptr)) - age.count();
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only the body sub-folders (8 hex digits) and stale temporary files are ours to remove.
    const bool body_folder = name.size() == 8 && IsHex(name, true);
    if (!body_folder && name != kIncomingFolderName) continue;
    std::error_code item_error;
    if (!it->is_directory(item_error) || it->is_symlink(item_error)) continue;
    for (fs::directory_iterator file(it->path(), item_error), file_end; !item_error && file != file_end;
         file.increment(item_error)) {
      struct stat status {};
      if (::lstat(file->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      if (status.st_mtim.tv_sec < limit) {
        if (::unlink(file->path().c_str()) == 0) {
          ++result.removed;
          result.bytes_removed += static_cast<uint64_t>(status.st_size);
        }
      } else {
        ++result.kept;
      }
    }
    ::rmdir(it->path().c_str());  // only succeeds once the folder is empty
  }
  return result;
}

}  // namespace snaphook::inetcache
