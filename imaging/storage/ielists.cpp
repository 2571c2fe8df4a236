/*
 * Implements lists holding Count items of ItemSize bytes in a block sized exactly Count ×
 * ItemSize. SetCount, Add and Delete replace that block on each change and set bit 0 of the change
 * flags. The integer and double lists copy item bytes at ItemPointer. They check the other list's
 * item size before Assign, so they never read a block laid out for another size. TIERecordList
 * accepts any positive size.
 */
#include "imaging/storage/ielists.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/toolkit/exceptions.h"

namespace snaphook {

namespace {

constexpr uint8_t kModified = 1;

std::unique_ptr<uint8_t[]> AllocateBlock(int64_t bytes) {
  // A zero size gives a null block, so an empty list holds no memory.
  if (bytes <= 0) return nullptr;
  auto* block = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
  if (!block) throw toolkit::EOutOfMemory();
  return std::unique_ptr<uint8_t[]>(block);
}

// Typed lists read their items as one type; a block laid out for another item
// size would make them read past its end.
void RequireItemSize(const TIEList* other, int32_t item_size) {
  if (other && other->ItemSize() != item_size) {
    throw toolkit::EListError("Incompatible list item size (" +
                              std::to_string(other->ItemSize()) + ")");
  }
}

}  // namespace

TIEList::TIEList(int32_t item_size) : item_size_(item_size) {}

void TIEList::SetCount(int32_t n) {
  if (n < 0) throw toolkit::EListError("List count out of bounds (" + std::to_string(n) + ")");
  // A new block is allocated even when n equals Count. The int64_t product keeps count × size from
  // overflowing int32_t.
  auto block = AllocateBlock(int64_t{n} * item_size_);
  const int64_t kept = int64_t{std::min(count_, n)} * item_size_;
  if (kept > 0) std::memcpy(block.get(), data_.get(), static_cast<size_t>(kept));
  data_ = std::move(block);
  count_ = n;
  changed_ |= kModified;
}

int32_t TIEList::Add(const void* item) {
  // The check comes before count_ + 1, so the increment cannot overflow.
  if (count_ == INT32_MAX) throw toolkit::EListError("List capacity exceeded");
  SetCount(count_ + 1);
  std::memcpy(ItemPointer(count_ - 1), item, static_cast<size_t>(item_size_));
  return count_ - 1;
}

void TIEList::Delete(int32_t index) {
  if (index < 0 || index >= count_) return;
  auto block = AllocateBlock(int64_t{count_ - 1} * item_size_);
  // For example, with 5 items of 4 bytes, deleting index 1 gives before = 4 and after = 16 − 4 =
  // 12, so bytes 0..3 and 8..19 fill the 16-byte block.
  const int64_t before = ByteOffset(index);
  const int64_t after = ByteOffset(count_ - 1) - before;
  if (before > 0) std::memcpy(block.get(), data_.get(), static_cast<size_t>(before));
  if (after > 0) {
    std::memcpy(block.get() + before, data_.get() + before + item_size_, static_cast<size_t>(after));
  }
  data_ = std::move(block);
  --count_;
  changed_ |= kModified;
}

void TIEList::Clear() {
  data_.reset();
  count_ = 0;
  // Clear keeps item_size_ but zeroes every flag, while the other changes only OR in bit 0.
  changed_ = 0;
}

void TIEList::Assign(const TIEList* other) {
  if (!other || other == this) return;
  const int64_t bytes = int64_t{other->count_} * other->item_size_;
  auto block = AllocateBlock(bytes);
  if (bytes > 0) std::memcpy(block.get(), other->data_.get(), static_cast<size_t>(bytes));
  data_ = std::move(block);
  count_ = other->count_;
  // The item size is taken from the other list; the typed lists check it beforehand.
  item_size_ = other->item_size_;
  changed_ = other->changed_;
}

// ---------------------------------------------------------------------------

TIEIntegerList::TIEIntegerList() : TIEList(sizeof(int32_t)) { Clear(); }

void TIEIntegerList::Clear() {
  TIEList::Clear();
  // Resets the item size to one int32_t.
  SetItemSize(sizeof(int32_t));
  std::fill(std::begin(ExtraValues), std::end(ExtraValues), 0);
}

void TIEIntegerList::Assign(const TIEList* other) {
  // The size check runs before the base Assign, so a mismatched list throws while this list is
  // still unchanged.
  RequireItemSize(other, sizeof(int32_t));
  TIEList::Assign(other);
  // ExtraValues are copied only from another integer list. A different list with 4-byte items
  // leaves them as they were.
  if (const auto* typed = dynamic_cast<const TIEIntegerList*>(other)) {
    std::copy(std::begin(typed->ExtraValues), std::end(typed->ExtraValues), ExtraValues);
  }
}

int32_t TIEIntegerList::Items(int32_t index) const {
  int32_t value;
  // memcpy reads the value without needing the block to be aligned for int32_t. There is no range
  // check here.
  std::memcpy(&value, ItemPointer(index), sizeof value);
  return value;
}

void TIEIntegerList::SetItems(int32_t index, int32_t value) {
  std::memcpy(ItemPointer(index), &value, sizeof value);
  // Sets the modified bit and keeps any other flag bits.
  SetChanged(Changed() | kModified);
}

// ---------------------------------------------------------------------------

TIEDoubleList::TIEDoubleList() : TIEList(sizeof(double)) { Clear(); }

void TIEDoubleList::Clear() {
  TIEList::Clear();
  SetItemSize(sizeof(double));
  std::fill(std::begin(ExtraValues), std::end(ExtraValues), 0.0);
}

void TIEDoubleList::Assign(const TIEList* other) {
  RequireItemSize(other, sizeof(double));
  TIEList::Assign(other);
  // ExtraValues come across only from another double list.
  if (const auto* typed = dynamic_cast<const TIEDoubleList*>(other)) {
    std::copy(std::begin(typed->ExtraValues), std::end(typed->ExtraValues), ExtraValues);
  }
}

double TIEDoubleList::Items(int32_t index) const {
  double value;
  // Copies the bytes out, so alignment of the block does not matter.
  std::memcpy(&value, ItemPointer(index), sizeof value);
  return value;
}

void TIEDoubleList::SetItems(int32_t index, double value) {
  std::memcpy(ItemPointer(index), &value, sizeof value);
  SetChanged(Changed() | kModified);
}

// ---------------------------------------------------------------------------

TIERecordList::TIERecordList(int32_t item_size) : TIEList(item_size) {
  // A non-positive size is rejected before Clear runs.
  if (item_size <= 0) {
    throw toolkit::EListError("Invalid record size (" + std::to_string(item_size) + ")");
  }
  Clear();
}

}  // namespace snaphook
