/*
 * Maps each EntryProblem to the short phrase shown for it; a value outside the listed enumerators
 * reaches the final "unknown".
 */
#include "platform/inetcache/browser/cache_entry.h"

namespace snaphook::inetcache {

const char* EntryProblemText(EntryProblem problem) {
  switch (problem) {
    case EntryProblem::kNone: return "complete";
    case EntryProblem::kBeingWritten: return "still being written";
    case EntryProblem::kCorrupt: return "corrupt";
    case EntryProblem::kTruncated: return "truncated";
    case EntryProblem::kNotPlainGet: return "not a plain GET";
  }
  return "unknown";
}

}  // namespace snaphook::inetcache
