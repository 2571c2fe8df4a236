// snaphook-regsvr [-u] PATH: loads an in-process server module and calls its
// DllRegisterServer (or, with -u, DllUnregisterServer), like the platform's
// registration tool. Prints the export's name and HRESULT; the exit status is
// 0 when it succeeded, 1 when it failed, 2 for bad usage, 3 when the module
// cannot be loaded or lacks the export.

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include "platform/com/types.h"
#include "platform/fs/files.h"
#include "tools/regsvr/hresult_text.h"

namespace {

using RegistrationExport = snaphook::com::HRESULT (*)();

constexpr const char* kUsage =
    "usage: snaphook-regsvr [-u] PATH\n"
    "  registers the in-process server at PATH (-u: unregisters it)\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::cout << kUsage;
      return 0;
    }
    if (std::strcmp(argv[i], "-u") == 0) {
      unregister = true;
    } else if (path.empty() && argv[i][0] != '-') {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();

  // dlopen would block for ever on a FIFO: the path must name a regular
  // file (stat, which never opens it).
  if (!snaphook::fs::FileExists(path)) {
    std::cerr << "snaphook-regsvr: cannot load " << path << ": not a readable regular file\n";
    return 3;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::cerr << "snaphook-regsvr: cannot load " << path << ": " << dlerror() << "\n";
    return 3;
  }
  const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto entry = reinterpret_cast<RegistrationExport>(dlsym(module, name));
  if (!entry) {
    std::cerr << "snaphook-regsvr: " << path << " has no " << name << "\n";
    return 3;
  }
  const snaphook::com::HRESULT hr = entry();
  std::cout << name << ": " << snaphook::tools::HResultText(hr) << "\n";
  // The module stays loaded until the process ends, as after the platform's tool.
  return snaphook::com::SUCCEEDED(hr) ? 0 : 1;
}
