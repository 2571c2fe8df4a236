#pragma once
// A set of 32-bit keys used to count distinct colours (key = 24-bit RGB).
// 2^b slots; a slot holds one key itself and turns into a chain only when a
// second key lands in it, so sparse sets need no node allocations.

#include <cstdint>
#include <vector>

namespace snaphook {

class THash1 {
public:
  // Raises EListError when b lies outside 0..kMaxBucketBits.
  explicit THash1(int b);

  // True when the key was not in the set before.
  bool Insert(uint32_t key);
  int32_t Count() const { return count_; }

  static constexpr int kMaxBucketBits = 28;

private:
  enum SlotState : uint8_t { kEmpty = 0, kSingleKey = 1, kChain = 2 };
  struct Node {
    uint32_t key;
    uint32_t next;  // index into nodes_, kNoNode at the end of a chain
  };
  static constexpr uint32_t kNoNode = UINT32_MAX;

  uint32_t NewNode(uint32_t key);

  int bits_;
  uint32_t bucket_mask_;
  std::vector<uint32_t> slots_;  // the key (kSingleKey) or the first node (kChain)
  std::vector<uint8_t> states_;
  std::vector<Node> nodes_;
  int32_t count_ = 0;
};

}  // namespace snaphook
