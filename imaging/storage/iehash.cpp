/*
 * Stores a set of 32-bit keys in 2^b slots, chosen by the key's low b bits. A slot holds its only
 * key inline. It switches to a chain in nodes_ once a second distinct key lands there. Count
 * reflects only keys that were new when inserted.
 */
#include "imaging/storage/iehash.h"

#include <string>

#include "platform/toolkit/exceptions.h"

namespace snaphook {

namespace {

int CheckedBits(int b) {
  // Accepts 0 to 28; b = 0 gives one slot and a mask of 0.
  if (b < 0 || b > THash1::kMaxBucketBits) {
    throw toolkit::EListError("Hash size out of range (" + std::to_string(b) + ")");
  }
  return b;
}

}  // namespace

THash1::THash1(int b)
    : bits_(CheckedBits(b)),
      bucket_mask_((uint32_t{1} << bits_) - 1),
      slots_(size_t{1} << bits_, 0),
      states_(size_t{1} << bits_, kEmpty) {}

uint32_t THash1::NewNode(uint32_t key) {
  nodes_.push_back({key, kNoNode});
  return static_cast<uint32_t>(nodes_.size() - 1);
}

bool THash1::Insert(uint32_t key) {
  // The slot comes from the low bits, e.g. with b = 4 the mask is 15 and key 0x123 lands in slot
  // 3.
  const uint32_t slot = key & bucket_mask_;
  switch (states_[slot]) {
    case kEmpty:
      slots_[slot] = key;
      states_[slot] = kSingleKey;
      break;
    case kSingleKey: {
      if (slots_[slot] == key) return false;
      // Both the inline key and the new key move into nodes, and the slot then holds the index of
      // the first node.
      const uint32_t first = NewNode(slots_[slot]);
      nodes_[first].next = NewNode(key);
      slots_[slot] = first;
      states_[slot] = kChain;
      break;
    }
    default: {
      uint32_t node = slots_[slot];
      while (true) {
        if (nodes_[node].key == key) return false;
        if (nodes_[node].next == kNoNode) break;
        node = nodes_[node].next;
      }
      const uint32_t added = NewNode(key);
      nodes_[node].next = added;
      break;
    }
  }
  // This point is reached only for a new key, because duplicates return false earlier.
  ++count_;
  return true;
}

}  // namespace snaphook
