#pragma once
// The reference count of our own COM objects: the creator holds the first
// reference, and the object deletes itself when the last one is released.

#include <atomic>

#include "platform/com/types.h"

namespace snaphook::com {

class TReferenceCount {
public:
  ULONG Add() { return ++count_; }
  // Drops one reference; deletes `object` when it was the last one.
  template <typename Object>
  ULONG Release(Object* object) {
    const ULONG left = --count_;
    if (left == 0) delete object;
    return left;
  }

private:
  std::atomic<ULONG> count_{1};
};

}  // namespace snaphook::com
