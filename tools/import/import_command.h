#pragma once
// snaphook-import: the import dialog's workflow driven from the command line.
// Kept apart from main() so that tests can run it with their own cache and
// library root.

#include <iosfwd>
#include <string>
#include <vector>

#include "import/import_host.h"

namespace snaphook {

// Exit codes.
inline constexpr int kImportOk = 0;
inline constexpr int kImportFailed = 1;  // a message reported a failure, or a file error
inline constexpr int kImportUsage = 2;   // bad command line

// `args` excludes the program name. The URL list comes from `args`, from a
// file (--from FILE) or from `in` ("-"). Copied targets go to `out`, one per
// line; messages, warnings and errors go to `err`.
int RunImportCommand(const std::vector<std::string>& args, UrlResolver& resolver,
                     LibraryRootSource root_source, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace snaphook
