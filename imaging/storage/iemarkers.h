#pragma once
// The JPEG markers (APPn, COM) that travel between the JPEG codec and the I/O
// parameters, in the order they were added. A marker segment holds at most
// 65,535 bytes.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/toolkit/stream.h"

namespace snaphook {

class TIEMarkerList {
public:
  static constexpr int32_t kMaxMarkerLength = 65535;

  TIEMarkerList() = default;
  TIEMarkerList(const TIEMarkerList&) = delete;
  TIEMarkerList& operator=(const TIEMarkerList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(types_.size()); }
  // Indexed access raises EListError outside 0..Count-1.
  uint8_t MarkerType(int32_t index) const;
  const uint8_t* MarkerData(int32_t index) const;
  int32_t MarkerLength(int32_t index) const;
  // First index holding `type`, or -1.
  int32_t IndexOfType(uint8_t type) const;
  // Stores a copy of `length` bytes (zeros when data is null) and returns the new
  // index. A length outside 0..65535 raises EListError: nothing is cut silently.
  int32_t AddMarker(uint8_t type, const void* data, int32_t length);
  void SetMarker(int32_t index, uint8_t type, int32_t length, const void* data);
  void Clear();
  // Replaces the contents by copies of other's entries; nothing when it is null.
  void Assign(const TIEMarkerList* other);

private:
  void CheckIndex(int32_t index) const;
  static std::unique_ptr<toolkit::TMemoryStream> MakeContent(const void* data, int32_t length);

  std::vector<std::unique_ptr<toolkit::TMemoryStream>> contents_;
  std::vector<uint8_t> types_;
};

}  // namespace snaphook
