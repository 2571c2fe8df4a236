#pragma once
// Growable lists of fixed-size items kept in one exactly-sized block. Every
// change reallocates to the new size, so they suit small lists (acquisition
// parameters, short scan-line stacks), not large ones.

#include <cstdint>
#include <memory>

namespace snaphook {

class TIEList {
public:
  virtual ~TIEList() = default;
  TIEList(const TIEList&) = delete;
  TIEList& operator=(const TIEList&) = delete;

  // Resizes to exactly n items keeping the first min(Count, n); the new tail is undefined.
  // Raises EListError for a negative count and EOutOfMemory when the block cannot be had.
  virtual void SetCount(int32_t n);
  // Appends a copy of ItemSize bytes from `item` and returns the new item's index.
  int32_t Add(const void* item);
  // Address of item `index`; no range check, callers keep 0 <= index < Count.
  void* ItemPointer(int32_t index) { return data_.get() + ByteOffset(index); }
  const void* ItemPointer(int32_t index) const { return data_.get() + ByteOffset(index); }
  // Removes item `index`; an index outside 0..Count-1 is ignored.
  virtual void Delete(int32_t index);
  // Empties the list and resets the change flags.
  virtual void Clear();
  // Copies count, item size, change flags and items of `other`; nothing when it is null.
  virtual void Assign(const TIEList* other);

  int32_t Count() const { return count_; }
  int32_t ItemSize() const { return item_size_; }
  // Bit 0 is set by every modification; callers may reset it.
  uint8_t Changed() const { return changed_; }
  void SetChanged(uint8_t flags) { changed_ = flags; }

protected:
  explicit TIEList(int32_t item_size);
  void SetItemSize(int32_t item_size) { item_size_ = item_size; }

private:
  int64_t ByteOffset(int32_t index) const { return int64_t{index} * item_size_; }

  int32_t count_ = 0;
  int32_t item_size_ = 0;
  std::unique_ptr<uint8_t[]> data_;
  uint8_t changed_ = 0;
};

class TIEIntegerList : public TIEList {
public:
  TIEIntegerList();
  // Zeroes ExtraValues as well.
  void Clear() override;
  // Copies ExtraValues too when `other` is an integer list.
  void Assign(const TIEList* other) override;

  int32_t Add(int32_t value) { return TIEList::Add(&value); }
  int32_t Items(int32_t index) const;
  void SetItems(int32_t index, int32_t value);

  // Values that belong to the list as a whole.
  int32_t ExtraValues[4] = {0, 0, 0, 0};
};

class TIEDoubleList : public TIEList {
public:
  TIEDoubleList();
  void Clear() override;
  void Assign(const TIEList* other) override;

  int32_t Add(double value) { return TIEList::Add(&value); }
  double Items(int32_t index) const;
  void SetItems(int32_t index, double value);

  double ExtraValues[4] = {0, 0, 0, 0};
};

// Records of any fixed size, e.g. the scan-line stack of the colour-similarity selection.
class TIERecordList : public TIEList {
public:
  // Raises EListError when item_size is not positive.
  explicit TIERecordList(int32_t item_size);
};

}  // namespace snaphook
