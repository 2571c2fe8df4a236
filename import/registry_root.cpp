/*
 * Reads the library root from HKEY_LOCAL_MACHINE: opens kLibraryRootKey with the create flag set,
 * and returns the kLibraryRootValue string only when that value exists, otherwise nullopt.
 */
#include "import/registry_root.h"

#include "import/album_library.h"
#include "platform/registry/registry.h"

namespace snaphook {

std::optional<std::string> ReadLibraryRootFromRegistry() {
  registry::TRegistry registry;
  registry.SetRootKey(registry::HKEY::HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(kLibraryRootKey, true)) return std::nullopt;
  std::optional<std::string> root;
  if (registry.ValueExists(kLibraryRootValue)) root = registry.ReadString(kLibraryRootValue);
  registry.CloseKey();
  return root;
}

}  // namespace snaphook
