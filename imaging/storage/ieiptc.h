#pragma once
// IPTC records carried between the codecs and the I/O parameters, with the
// Photoshop image-resource block (JPEG APP13 segment) they are stored in.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace snaphook {

class TIEIPTCInfoList {
public:
  TIEIPTCInfoList() = default;
  TIEIPTCInfoList(const TIEIPTCInfoList&) = delete;
  TIEIPTCInfoList& operator=(const TIEIPTCInfoList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Indexed access raises EListError outside 0..Count-1.
  int32_t RecordNumber(int32_t index) const;
  int32_t DatasetNumber(int32_t index) const;
  const uint8_t* ItemData(int32_t index) const;
  int32_t ItemLength(int32_t index) const;

  // Stores a copy of the data and sets Modified. Record and dataset numbers are
  // single bytes in the stored form, so values outside 0..255 (and negative
  // lengths) raise EListError rather than being stored altered.
  int32_t AddItem(int32_t record, int32_t dataset, int32_t length, const void* data);
  void Clear();
  void Assign(const TIEIPTCInfoList* other);

  // A Photoshop "8BIM" resource 0x0404 block holding every item except the
  // record version (2:0), padded to an even length.
  std::vector<uint8_t> SaveToBuffer() const;
  // Replaces the items by those found in `data`; never reads outside it and
  // stops at the first item that does not fit. Clears Modified.
  void LoadFromBuffer(const void* data, size_t length);

  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

private:
  struct ItemDescriptor {
    int32_t record;
    int32_t dataset;
    int32_t length;
  };
  static_assert(sizeof(ItemDescriptor) == 12);

  void CheckIndex(int32_t index) const;
  void Append(int32_t record, int32_t dataset, const uint8_t* data, int32_t length);

  std::vector<ItemDescriptor> items_;
  std::vector<std::vector<uint8_t>> data_;
  bool modified_ = false;
};

}  // namespace snaphook
