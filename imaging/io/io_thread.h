#pragma once
// TIEIOThread: runs one I/O operation of a component on a worker thread. The
// operation is handed over as a closure that repeats the very call; it finds
// its own thread in the component's list and so runs synchronously there.
// The worker removes itself from the list as its last act, so a component
// that waits until its list is empty never outlives a worker that still
// needs it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace snaphook {

// The locked list of a component's running workers.
class TIEIOThreadList {
public:
  // Adds a worker that has not started yet and returns its token.
  uint64_t Add();
  void SetThread(uint64_t token, std::thread::id id);
  void Remove(uint64_t token);
  int Count() const;
  // True when the calling thread is one of the listed workers.
  bool ContainsCurrentThread() const;

private:
  struct Entry {
    uint64_t token;
    std::thread::id id;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t next_token_ = 1;
};

class TIEIOThread {
public:
  // Starts `work` on a new detached thread listed in `list`; `on_exception`
  // runs on the worker when `work` raises. The entry is in the list before
  // Start returns.
  static void Start(const std::shared_ptr<TIEIOThreadList>& list, std::function<void()> work,
                    std::function<void()> on_exception);

  // Blocks until `list` is empty, yielding the time slice between looks.
  static void WaitUntilIdle(const TIEIOThreadList& list);
};

}  // namespace snaphook
