/*
 * Keeps a mutex-guarded list of a component's workers and starts detached threads listed in it.
 * Start adds an entry before the thread exists. The worker records its thread id, runs the work,
 * and removes its own entry as its last step. WaitUntilIdle polls Count until the list is empty.
 * Entries are matched by token, because the thread id is not known when the entry is added.
 */
#include "imaging/io/io_thread.h"

#include <algorithm>

namespace snaphook {

uint64_t TIEIOThreadList::Add() {
  std::lock_guard lock(mutex_);
  // Tokens start at 1 and only grow, so two entries of one list never share a token.
  const uint64_t token = next_token_++;
  entries_.push_back({token, std::thread::id()});
  return token;
}

void TIEIOThreadList::SetThread(uint64_t token, std::thread::id id) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_)
    if (entry.token == token) entry.id = id;
}

void TIEIOThreadList::Remove(uint64_t token) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

int TIEIOThreadList::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

bool TIEIOThreadList::ContainsCurrentThread() const {
  // An entry whose worker has not yet recorded its id holds the default id, which matches no
  // running thread.
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [self](const Entry& e) { return e.id == self; });
}

void TIEIOThread::Start(const std::shared_ptr<TIEIOThreadList>& list, std::function<void()> work,
                        std::function<void()> on_exception) {
  const uint64_t token = list->Add();
  try {
    // The worker keeps the list alive itself: the component may be destroyed
    // the moment the entry is gone.
    std::thread([list, token, work = std::move(work), on_exception = std::move(on_exception)] {
      list->SetThread(token, std::this_thread::get_id());
      try {
        work();
      } catch (...) {
        if (on_exception) on_exception();
      }
      list->Remove(token);
    }).detach();
  } catch (...) {
    // If the thread cannot be started, its entry is dropped before rethrowing, so WaitUntilIdle
    // does not wait for a worker that never ran.
    list->Remove(token);
    throw;
  }
}

void TIEIOThread::WaitUntilIdle(const TIEIOThreadList& list) {
  while (list.Count() != 0) std::this_thread::yield();
}

}  // namespace snaphook
