#include "imaging/storage/ieiptc.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "imaging/core/byte_reader.h"
#include "platform/toolkit/exceptions.h"

namespace snaphook {

namespace {

constexpr uint8_t kTagMarker = 0x1C;
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // followed by its zero byte
constexpr size_t kSignatureLength = sizeof(kPhotoshopSignature);  // includes the zero
constexpr char kResourceType[4] = {'8', 'B', 'I', 'M'};
constexpr uint16_t kIptcResourceId = 0x0404;
constexpr size_t kResourceHeaderLength = 26;
constexpr size_t kLengthFieldOffset = 22;
// Lengths above this need the extended form: 0x80 0x04 and a 4-byte length.
constexpr int32_t kMaxShortLength = 32767;
constexpr uint8_t kExtendedLengthFlag = 0x80;

void PutBE16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  PutBE16(out, v >> 16);
  PutBE16(out, v & 0xFFFF);
}

bool StartsWith(const ByteReader& reader, const void* prefix, size_t length) {
  const auto rest = reader.Rest();
  return rest.size() >= length && std::memcmp(rest.data(), prefix, length) == 0;
}

// The data of the first IPTC resource of a Photoshop resource block (up to the
// end of the buffer), or
// nullopt when `whole` is not such a block or has none. Skipping the
// resources by their lengths keeps length bytes and earlier resources that
// happen to hold 0x1C from being taken for IPTC records.
std::optional<ByteReader> IptcResource(ByteReader whole) {
  if (!StartsWith(whole, kPhotoshopSignature, kSignatureLength) ||
      !whole.Skip(kSignatureLength)) {
    return std::nullopt;
  }
  while (StartsWith(whole, kResourceType, sizeof kResourceType)) {
    if (!whole.Skip(sizeof kResourceType)) return std::nullopt;
    const auto id = whole.U16BE();
    const auto name_length = whole.U8();
    if (!id || !name_length) return std::nullopt;
    // The name is a Pascal string padded so that length byte and text are even.
    const size_t name_padded = (size_t{*name_length} + 1 + 1) / 2 * 2 - 1;
    if (!whole.Skip(name_padded)) return std::nullopt;
    const auto size = whole.U32BE();
    if (!size) return std::nullopt;
    // The records are read up to the end of the buffer, as in a plain record
    // stream, so a resource whose stated size is too small loses nothing.
    if (*id == kIptcResourceId) return ByteReader(whole.Rest());
    const size_t padded = size_t{*size} + (*size & 1);
    if (!whole.Skip(padded)) return std::nullopt;
  }
  return std::nullopt;
}

struct Dataset {
  uint8_t record = 0;
  uint8_t dataset = 0;
  std::span<const uint8_t> data;
};

// One dataset at the reader's position (which holds the 0x1C tag), or nullopt
// when its header or data do not fit in what remains.
std::optional<Dataset> ReadDataset(ByteReader& reader) {
  Dataset item;
  const auto tag = reader.U8();
  const auto record = reader.U8();
  const auto dataset = reader.U8();
  const auto short_length = reader.U16BE();
  if (!tag || !record || !dataset || !short_length) return std::nullopt;
  item.record = *record;
  item.dataset = *dataset;
  int64_t length = *short_length;
  if (*short_length & (kExtendedLengthFlag << 8)) {
    const auto long_length = reader.U32BE();
    if (!long_length) return std::nullopt;
    // Stored lengths are signed; their magnitude counts.
    length = static_cast<int32_t>(*long_length);
    if (length < 0) length = -length;
  }
  if (length > std::numeric_limits<int32_t>::max()) return std::nullopt;
  const auto data = reader.Bytes(static_cast<size_t>(length));
  if (!data) return std::nullopt;
  item.data = *data;
  return item;
}

}  // namespace

void TIEIPTCInfoList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) {
    throw toolkit::EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

int32_t TIEIPTCInfoList::RecordNumber(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].record;
}

int32_t TIEIPTCInfoList::DatasetNumber(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].dataset;
}

const uint8_t* TIEIPTCInfoList::ItemData(int32_t index) const {
  CheckIndex(index);
  return data_[static_cast<size_t>(index)].data();
}

int32_t TIEIPTCInfoList::ItemLength(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].length;
}

void TIEIPTCInfoList::Append(int32_t record, int32_t dataset, const uint8_t* data,
                             int32_t length) {
  std::vector<uint8_t> copy(static_cast<size_t>(length));
  if (data && length > 0) std::memcpy(copy.data(), data, copy.size());
  items_.reserve(items_.size() + 1);
  data_.reserve(data_.size() + 1);
  items_.push_back({record, dataset, length});
  data_.push_back(std::move(copy));
}

int32_t TIEIPTCInfoList::AddItem(int32_t record, int32_t dataset, int32_t length,
                                 const void* data) {
  if (record < 0 || record > 255 || dataset < 0 || dataset > 255 || length < 0) {
    throw toolkit::EListError("Invalid IPTC item " + std::to_string(record) + ":" +
                              std::to_string(dataset) + " (" + std::to_string(length) + ")");
  }
  Append(record, dataset, static_cast<const uint8_t*>(data), length);
  modified_ = true;
  return Count() - 1;
}

void TIEIPTCInfoList::Clear() {
  items_.clear();
  data_.clear();
  modified_ = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* other) {
  if (!other || other == this) return;
  Clear();
  for (int32_t i = 0; i < other->Count(); ++i) {
    const auto& item = other->items_[static_cast<size_t>(i)];
    Append(item.record, item.dataset, other->data_[static_cast<size_t>(i)].data(), item.length);
  }
  modified_ = true;
}

std::vector<uint8_t> TIEIPTCInfoList::SaveToBuffer() const {
  std::vector<uint8_t> out(kPhotoshopSignature, kPhotoshopSignature + kSignatureLength);
  // Byte by byte: GCC 12 misreads a range insert after the signature as out of bounds.
  for (const char c : kResourceType) out.push_back(static_cast<uint8_t>(c));
  PutBE16(out, kIptcResourceId);
  PutBE16(out, 0);  // empty name, padded to two bytes
  PutBE32(out, 0);  // data length, patched below
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    if (item.record == 2 && item.dataset == 0) continue;
    out.push_back(kTagMarker);
    out.push_back(static_cast<uint8_t>(item.record));
    out.push_back(static_cast<uint8_t>(item.dataset));
    if (item.length <= kMaxShortLength) {
      PutBE16(out, static_cast<uint32_t>(item.length));
    } else {
      out.push_back(kExtendedLengthFlag);
      out.push_back(4);
      PutBE32(out, static_cast<uint32_t>(item.length));
    }
    out.insert(out.end(), data_[i].begin(), data_[i].end());
  }
  const uint64_t data_length = out.size() - kResourceHeaderLength;
  if (data_length > std::numeric_limits<uint32_t>::max()) throw toolkit::EOutOfMemory();
  for (int i = 0; i < 4; ++i) {
    out[kLengthFieldOffset + static_cast<size_t>(i)] =
        static_cast<uint8_t>(data_length >> (24 - 8 * i));
  }
  if (out.size() % 2) out.push_back(0);
  return out;
}

void TIEIPTCInfoList::LoadFromBuffer(const void* data, size_t length) {
  Clear();
  const ByteReader whole(data, data ? length : 0);
  ByteReader reader = IptcResource(whole).value_or(whole);
  while (!reader.AtEnd() && reader.Rest()[0] != kTagMarker) {
    if (!reader.Skip(1)) break;
  }
  while (!reader.AtEnd() && reader.Rest()[0] == kTagMarker) {
    const auto item = ReadDataset(reader);
    if (!item) break;
    Append(item->record, item->dataset, item->data.data(), static_cast<int32_t>(item->data.size()));
  }
  modified_ = false;
}

}  // namespace snaphook
