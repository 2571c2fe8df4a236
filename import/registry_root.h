#pragma once
// The library root as the album application stores it in the registry.

#include <optional>
#include <string>

namespace snaphook {

// Opens HKEY_LOCAL_MACHINE\<kLibraryRootKey>, creating the key when it is
// missing and the registry file may be written, and returns the value
// "path_id" when it exists.
std::optional<std::string> ReadLibraryRootFromRegistry();

}  // namespace snaphook
