/*
 * Keeps JPEG markers in two parallel vectors: types_, and contents_ with one memory stream per
 * marker. The two vectors must stay the same length, because Count reads types_ while the data
 * comes from contents_. Every entry is built by MakeContent, which checks the length before
 * anything is stored.
 */
#include "imaging/storage/iemarkers.h"

#include <string>

#include "platform/toolkit/exceptions.h"

namespace snaphook {

void TIEMarkerList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) {
    throw toolkit::EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

std::unique_ptr<toolkit::TMemoryStream> TIEMarkerList::MakeContent(const void* data,
                                                                   int32_t length) {
  // Lengths must lie in 0..65535.
  if (length < 0 || length > kMaxMarkerLength) {
    throw toolkit::EListError("Marker length out of range (" + std::to_string(length) + ")");
  }
  auto content = std::make_unique<toolkit::TMemoryStream>();
  content->SetSize(length);
  if (data && length > 0) content->WriteBuffer(data, length);
  // Rewound so that readers of the stream start at its first byte.
  content->SetPosition(0);
  return content;
}

uint8_t TIEMarkerList::MarkerType(int32_t index) const {
  CheckIndex(index);
  return types_[static_cast<size_t>(index)];
}

const uint8_t* TIEMarkerList::MarkerData(int32_t index) const {
  CheckIndex(index);
  return contents_[static_cast<size_t>(index)]->Memory();
}

int32_t TIEMarkerList::MarkerLength(int32_t index) const {
  CheckIndex(index);
  // The stream size is the marker length; it fits in int32_t because MakeContent caps it at 65535.
  return static_cast<int32_t>(contents_[static_cast<size_t>(index)]->Size());
}

int32_t TIEMarkerList::IndexOfType(uint8_t type) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (types_[static_cast<size_t>(i)] == type) return i;
  }
  return -1;
}

int32_t TIEMarkerList::AddMarker(uint8_t type, const void* data, int32_t length) {
  auto content = MakeContent(data, length);
  // Both vectors are reserved first, so the push_backs below do not reallocate. A failure
  // therefore leaves both vectors unchanged and equal in length.
  contents_.reserve(contents_.size() + 1);
  types_.reserve(types_.size() + 1);
  contents_.push_back(std::move(content));
  types_.push_back(type);
  return Count() - 1;
}

void TIEMarkerList::SetMarker(int32_t index, uint8_t type, int32_t length, const void* data) {
  CheckIndex(index);
  // MakeContent runs before the assignment, so a bad length throws while the old entry is still
  // intact.
  contents_[static_cast<size_t>(index)] = MakeContent(data, length);
  types_[static_cast<size_t>(index)] = type;
}

void TIEMarkerList::Clear() {
  contents_.clear();
  types_.clear();
}

void TIEMarkerList::Assign(const TIEMarkerList* other) {
  if (!other || other == this) return;
  // Clears, then re-adds copies through the checked public accessors.
  Clear();
  for (int32_t i = 0; i < other->Count(); ++i) {
    AddMarker(other->MarkerType(i), other->MarkerData(i), other->MarkerLength(i));
  }
}

}  // namespace snaphook
