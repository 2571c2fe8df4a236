#include "imaging/storage/iememorymapped.h"

#include <algorithm>

#include "platform/fs/file_mapping.h"

namespace snaphook {

std::string& TempDirectory() {
  static std::string directory;
  return directory;
}

TIEMemoryMapped::~TIEMemoryMapped() { Close(); }

bool TIEMemoryMapped::OpenTemp(const std::string& name, uint64_t size) {
  Close();
  const bool created = name.empty() ? file_.Create(TempDirectory()) : file_.CreateNamed(name);
  if (!created) return false;
  // Reserving the blocks up front turns a full disk into a clean fallback
  // instead of a SIGBUS on the first write through a view.
  if (fs::SetEndOfFile(file_.Handle(), size) != static_cast<int64_t>(size) ||
      !fs::ReserveFileSpace(file_.Handle(), size)) {
    file_.Close();
    return false;
  }
  size_ = size;
  return true;
}

bool TIEMemoryMapped::Resize(uint64_t size) {
  if (!IsOpen()) return false;
  if (fs::SetEndOfFile(file_.Handle(), size) != static_cast<int64_t>(size) ||
      !fs::ReserveFileSpace(file_.Handle(), size)) {
    return false;
  }
  size_ = size;
  return true;
}

uint8_t* TIEMemoryMapped::MapView(uint64_t offset, size_t count, bool sequential) {
  if (!IsOpen() || count == 0 || offset >= size_ || count > size_ - offset) return nullptr;
  void* address = fs::MapView(file_.Handle(), offset, count, fs::TViewAccess::ReadWrite,
                              sequential ? fs::TViewUsage::Sequential : fs::TViewUsage::Random);
  if (address == nullptr) return nullptr;
  views_.push_back({address, count});
  return static_cast<uint8_t*>(address);
}

void TIEMemoryMapped::UnmapView(void* address) {
  const auto it = std::find_if(views_.begin(), views_.end(),
                               [address](const View& view) { return view.address == address; });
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
}

}  // namespace snaphook
