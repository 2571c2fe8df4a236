// snaphook-browser install|uninstall: sets up the "Send to Fernhollow" menu of
// the browser extension for the current user. It writes the native messaging
// host manifests where Chromium, Google Chrome, Brave, Vivaldi, Edge and
// Firefox look for them per user, registers the automation server in the
// user's registry, and says how to load the extension; uninstall undoes both.
// Paths default to this installation (the host beside this program, the
// server in the library folder, the extension under share/snaphook).

#include <dlfcn.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/com/types.h"
#include "platform/fs/files.h"
#include "tools/regsvr/hresult_text.h"

namespace {

namespace fs = std::filesystem;

// The manifest file is named this plus ".json" and its "name" field repeats the same text; both
// must stay equal, since the extension asks for the host by this name.
constexpr const char* kHostName = "org.snaphook.native_host";
// Fixed by the "key" of the extension's manifest and its gecko id.
constexpr const char* kChromiumOrigin = "chrome-extension://phclbegpfhopdgcpoocgpdkblacojmem/";
constexpr const char* kFirefoxId = "send-to-fernhollow@snaphook.org";

// Printed to stdout for --help with exit 0, and to stderr on every usage error with exit 2.
constexpr const char* kUsage =
    "usage: snaphook-browser install [OPTIONS]\n"
    "       snaphook-browser uninstall [OPTIONS]\n"
    "  install writes the native messaging host manifests for Chromium, Google Chrome,\n"
    "  Brave, Vivaldi, Edge and Firefox in the user's folders, registers the automation\n"
    "  server in the user's registry and prints how to load the extension.\n"
    "options:\n"
    "  --host PATH           the native host (default: snaphook-native-host beside this program)\n"
    "  --server PATH         the automation server module (default: the installed Snaphook.so)\n"
    "  --extension DIR       the extension folder (default: the installed share/snaphook/extension)\n"
    "  --user-data-dir DIR   also a Chromium profile folder started with --user-data-dir\n";

// main fills the defaults from the program's folder first; command-line values then replace them.
struct Options {
  bool install = true;
  fs::path host;
  fs::path server;
  fs::path extension;
  // Each is already absolute when stored; each adds one manifest target after the fixed list.
  std::vector<fs::path> user_data_dirs;
};

struct Browser {
  const char* name;
  fs::path folder;  // where the browser looks for per-user host manifests
  // Selects the allowed_extensions key with kFirefoxId in Manifest instead of allowed_origins with
  // kChromiumOrigin.
  bool firefox;
};

// An unset or empty HOME falls back to the root folder, so every path built from it stays
// absolute.
fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/");
}

// Chromium and its kin keep their configuration under XDG_CONFIG_HOME.
fs::path ConfigFolder() {
  // A relative XDG_CONFIG_HOME is ignored like an empty one, as the XDG base directory rules
  // require, and ~/.config is used instead.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return config && *config && fs::path(config).is_absolute() ? fs::path(config) : HomeFolder() / ".config";
}

// Built afresh on each call; Install and Uninstall both walk it, so for the same options they
// touch the same files. Folders are only computed here, never created.
std::vector<Browser> Browsers(const Options& options) {
  const fs::path config = ConfigFolder();
  std::vector<Browser> browsers = {
      {"Chromium", config / "chromium/NativeMessagingHosts", false},
      {"Google Chrome", config / "google-chrome/NativeMessagingHosts", false},
      {"Brave", config / "BraveSoftware/Brave-Browser/NativeMessagingHosts", false},
      {"Vivaldi", config / "vivaldi/NativeMessagingHosts", false},
      {"Microsoft Edge", config / "microsoft-edge/NativeMessagingHosts", false},
      {"Firefox", HomeFolder() / ".mozilla/native-messaging-hosts", true},
  };
  for (const fs::path& profile : options.user_data_dirs) {
    browsers.push_back({"Chromium profile", profile / "NativeMessagingHosts", false});
  }
  return browsers;
}

// Resolves the running executable through /proc/self/exe; if the link cannot be read, the current
// folder is used, so the defaults become relative to where the tool was started.
fs::path ProgramFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

// The "path" must be absolute for the browser to start the host, which is why Install passes an
// absolute, normalized host path.
std::string Manifest(const Browser& browser, const fs::path& host) {
  QJsonObject manifest;
  manifest["name"] = kHostName;
  manifest["description"] = "Snaphook: Send to Fernhollow";
  manifest["path"] = QString::fromStdString(host.string());
  manifest["type"] = "stdio";
  if (browser.firefox) {
    manifest["allowed_extensions"] = QJsonArray{kFirefoxId};
  } else {
    manifest["allowed_origins"] = QJsonArray{kChromiumOrigin};
  }
  return QJsonDocument(manifest).toJson(QJsonDocument::Indented).toStdString();
}

// Written beside and renamed over, so a browser never reads half a manifest.
bool WriteFileAtomically(const fs::path& file, const std::string& text) {
  std::error_code error;
  // An existing folder is not an error for create_directories; only failing to create a missing
  // one stops the write.
  fs::create_directories(file.parent_path(), error);
  if (error) return false;
  // The temporary sits in the same folder, so the rename stays on one file system and replaces any
  // older manifest in one step.
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // A stream that failed to open also fails here, so an unwritable folder yields false.
    if (!out.flush()) return false;
  }
  fs::rename(temporary, file, error);
  return !error;
}

// Calls the module's DllRegisterServer or DllUnregisterServer, as
// snaphook-regsvr does; the registry is the user's ($SNAPHOOK_REGISTRY).
bool RegisterServer(const fs::path& server, bool install) {
  // Checked before dlopen so a missing path gets a plain message rather than the loader's text.
  if (!snaphook::fs::FileExists(server.string())) {
    std::cerr << "snaphook-browser: cannot load " << server.string() << ": not a readable regular file\n";
    return false;
  }
  void* module = dlopen(server.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::cerr << "snaphook-browser: cannot load " << server.string() << ": " << dlerror() << "\n";
    return false;
  }
  const char* name = install ? "DllRegisterServer" : "DllUnregisterServer";
  using RegistrationExport = snaphook::com::HRESULT (*)();
  // The export takes no arguments and returns an HRESULT; a module without it fails before
  // anything is called.
  auto entry = reinterpret_cast<RegistrationExport>(dlsym(module, name));
  if (!entry) {
    std::cerr << "snaphook-browser: " << server.string() << " has no " << name << "\n";
    return false;
  }
  const snaphook::com::HRESULT hr = entry();
  std::cout << name << ": " << snaphook::tools::HResultText(hr) << "\n";
  // The HRESULT text is printed either way; only a success code counts as success.
  return snaphook::com::SUCCEEDED(hr);
}

void PrintLoadingHelp(const fs::path& extension) {
  std::cout << "\nLoad the extension \"Send to Fernhollow\" from " << extension.string() << ":\n"
            << "  Chromium, Chrome, Brave, Vivaldi, Edge: open chrome://extensions, switch on\n"
            << "    \"Developer mode\", choose \"Load unpacked\" and pick that folder.\n"
            << "  Firefox ESR: open about:debugging#/runtime/this-firefox and choose \"Load Temporary\n"
            << "    Add-on...\" with its manifest.json (until Firefox quits); for a lasting install set\n"
            << "    xpinstall.signatures.required to false in about:config (ESR and Developer Edition\n"
            << "    only) and install the folder zipped as an .xpi.\n"
            << "Browsers installed as Flatpak or Snap cannot start the host outside their sandbox.\n";
}

int Install(const Options& options) {
  // The host is checked before anything is written, so a wrong --host leaves every manifest and
  // the registry untouched.
  if (!snaphook::fs::FileExists(options.host.string())) {
    std::cerr << "snaphook-browser: no native host at " << options.host.string() << "\n";
    return 1;
  }
  const fs::path host = fs::absolute(options.host).lexically_normal();
  bool ok = true;
  // A manifest that cannot be written is reported and the loop goes on, so one unwritable folder
  // does not stop the rest.
  for (const Browser& browser : Browsers(options)) {
    const fs::path file = browser.folder / (std::string(kHostName) + ".json");
    if (WriteFileAtomically(file, Manifest(browser, host))) {
      std::cout << browser.name << ": " << file.string() << "\n";
    } else {
      std::cerr << "snaphook-browser: cannot write " << file.string() << "\n";
      ok = false;
    }
  }
  // RegisterServer comes first in the expression so it still runs after a manifest failure; with
  // ok first, && would skip it.
  ok = RegisterServer(options.server, true) && ok;
  PrintLoadingHelp(options.extension);
  return ok ? 0 : 1;
}

int Uninstall(const Options& options) {
  bool ok = true;
  for (const Browser& browser : Browsers(options)) {
    const fs::path file = browser.folder / (std::string(kHostName) + ".json");
    std::error_code error;
    // remove returns false without setting error when the file is absent, so a folder that never
    // had a manifest is neither reported nor a failure.
    if (fs::remove(file, error)) std::cout << "removed " << file.string() << "\n";
    if (error) {
      std::cerr << "snaphook-browser: cannot remove " << file.string() << ": " << error.message() << "\n";
      ok = false;
    }
  }
  // As in Install, the server is unregistered even when removing a manifest failed.
  ok = RegisterServer(options.server, false) && ok;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --help counts only as the first argument; later it is an unknown option.
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kUsage;
    return 0;
  }
  if (argc < 2 || (std::strcmp(argv[1], "install") != 0 && std::strcmp(argv[1], "uninstall") != 0)) {
    std::cerr << kUsage;
    return 2;
  }
  Options options;
  options.install = std::strcmp(argv[1], "install") == 0;
  // Defaults are set before parsing so any option given replaces them; the library and data
  // folders are reached through build-time relative paths from the program's folder.
  const fs::path programs = ProgramFolder();
  options.host = programs / "snaphook-native-host";
  options.server = programs / SNAPHOOK_LIBDIR_FROM_BINDIR / "Snaphook.so";
  options.extension = programs / SNAPHOOK_DATADIR_FROM_BINDIR / "snaphook/extension";
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    // Every option takes a value, so an option in last place is a usage error.
    if (i + 1 >= argc) {
      std::cerr << kUsage;
      return 2;
    }
    const fs::path value = argv[++i];
    if (option == "--host") {
      options.host = value;
    } else if (option == "--server") {
      options.server = value;
    } else if (option == "--extension") {
      options.extension = value;
    } else if (option == "--user-data-dir") {
      // Made absolute against the current folder at once, before any manifest path is built from
      // it.
      options.user_data_dirs.push_back(fs::absolute(value));
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // Only server and extension are normalized here; Install makes the host absolute itself after
  // checking that it exists.
  options.server = options.server.lexically_normal();
  options.extension = options.extension.lexically_normal();
  return options.install ? Install(options) : Uninstall(options);
}
