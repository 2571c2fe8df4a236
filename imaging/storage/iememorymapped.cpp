/*
 * Backs a temporary file with memory views. OpenTemp creates and sizes the file. MapView first
 * writes zeros with pwrite into each 1 MiB chunk not yet written, tracked by initialized_, and
 * only then maps the range. Every view is recorded so UnmapView, UnmapAll and Close can release
 * it, and the destructor calls Close.
 */
#include "imaging/storage/iememorymapped.h"

#include <unistd.h>

#include <algorithm>

#include "platform/fs/file_mapping.h"

namespace snaphook {

namespace {

constexpr uint64_t kInitChunkBytes = 1u << 20;

// Rounds up: a size of 1 byte gives 1 chunk, and 2 MiB plus 1 gives 3.
size_t ChunkCount(uint64_t size) {
  return static_cast<size_t>((size + kInitChunkBytes - 1) / kInitChunkBytes);
}

}  // namespace

std::string& TempDirectory() {
  // One string shared by every caller, constructed on the first call.
  static std::string directory;
  return directory;
}

TIEMemoryMapped::~TIEMemoryMapped() { Close(); }

bool TIEMemoryMapped::OpenTemp(const std::string& name, uint64_t size) {
  Close();
  const bool created = name.empty() ? file_.Create(TempDirectory()) : file_.CreateNamed(name);
  if (!created) return false;
  // A picture the disk cannot hold falls back to memory now. The file stays
  // sparse; its chunks are written with zeros before they are mapped, so a
  // disk filled meanwhile shows as a failed write, never as a SIGBUS.
  if (!fs::HasFreeSpace(file_.Handle(), size) ||
      fs::SetEndOfFile(file_.Handle(), size) != static_cast<int64_t>(size)) {
    file_.Close();
    return false;
  }
  size_ = size;
  // Every chunk starts unwritten.
  initialized_.assign(ChunkCount(size), false);
  return true;
}

bool TIEMemoryMapped::Resize(uint64_t size) {
  if (!IsOpen()) return false;
  // Free space is checked only when the file grows, and only for the added bytes.
  if (size > size_ && !fs::HasFreeSpace(file_.Handle(), size - size_)) return false;
  if (fs::SetEndOfFile(file_.Handle(), size) != static_cast<int64_t>(size)) return false;
  size_ = size;
  // Existing flags are kept; added chunks start unwritten.
  initialized_.resize(ChunkCount(size), false);
  return true;
}

std::optional<bool> TIEMemoryMapped::InitializeChunks(uint64_t offset, size_t count) {
  static const std::vector<uint8_t> zeros(kInitChunkBytes, 0);
  // MapView guarantees count > 0. Example: offset 1,048,576 and count 2,097,152 cover chunks 1..2.
  const size_t last = static_cast<size_t>((offset + count - 1) / kInitChunkBytes);
  bool fresh = false;
  for (size_t chunk = static_cast<size_t>(offset / kInitChunkBytes); chunk <= last; ++chunk) {
    if (initialized_[chunk]) continue;
    const uint64_t begin = chunk * kInitChunkBytes;
    // The last chunk may be shorter than 1 MiB.
    const auto length = static_cast<size_t>(std::min(kInitChunkBytes, size_ - begin));
    if (::pwrite(file_.Handle(), zeros.data(), length, static_cast<off_t>(begin)) !=
        static_cast<ssize_t>(length)) {
      return std::nullopt;
    }
    initialized_[chunk] = true;
    fresh = true;
  }
  return fresh;
}

uint8_t* TIEMemoryMapped::MapView(uint64_t offset, size_t count, bool sequential) {
  // Comparing count with size_ - offset avoids the overflow that offset + count could cause.
  if (!IsOpen() || count == 0 || offset >= size_ || count > size_ - offset) return nullptr;
  const std::optional<bool> fresh = InitializeChunks(offset, count);
  if (!fresh) return nullptr;
  void* address = fs::MapView(file_.Handle(), offset, count, fs::TViewAccess::ReadWrite,
                              sequential ? fs::TViewUsage::Sequential : fs::TViewUsage::Random);
  if (address == nullptr) return nullptr;
  // Faulting in the view happens only when some chunk was written fresh for it.
  if (*fresh) fs::PopulateViewForWriting(address, count);
  views_.push_back({address, count});
  return static_cast<uint8_t*>(address);
}

void TIEMemoryMapped::UnmapView(void* address) {
  const auto it = std::find_if(views_.begin(), views_.end(),
                               [address](const View& view) { return view.address == address; });
  // An address that is not a recorded view is ignored.
  if (it == views_.end()) return;
  fs::UnmapView(it->address, it->length);
  views_.erase(it);
}

void TIEMemoryMapped::UnmapAll() {
  while (!views_.empty()) {
    fs::UnmapView(views_.back().address, views_.back().length);
    views_.pop_back();
  }
}

void TIEMemoryMapped::Close() {
  UnmapAll();
  file_.Close();
  size_ = 0;
  initialized_.clear();
}

}  // namespace snaphook
