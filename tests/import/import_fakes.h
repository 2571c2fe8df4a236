#pragma once
// Stand-ins for the dialog, the browser cache and the registry, and a small
// album library in a scratch folder.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "import/import_host.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {

class FakeDialog : public ImportDialogHost {
public:
  void InstallCodecHooks() override { ++hook_installs; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& default_text) override {
    input_box_calls.push_back(caption + "|" + prompt + "|" + default_text);
    return input_box_answer.value_or(default_text);  // nothing = the user cancelled
  }
  void PreviewFile(const std::string& local_path) override { previews.push_back(local_path); }
  void CloseDialog() override { ++closes; }
  void UrlNotResolved(const std::string& url) override { unresolved.push_back(url); }
  void PictureCopied(const std::string& target) override { copied.push_back(target); }
  void ErrorDetail(const std::string& detail) override { details.push_back(detail); }

  int hook_installs = 0;
  int closes = 0;
  std::vector<std::string> messages;
  std::vector<std::string> input_box_calls;
  std::optional<std::string> input_box_answer;
  std::vector<std::string> previews;
  std::vector<std::string> unresolved;
  std::vector<std::string> copied;
  std::vector<std::string> details;
};

// A browser cache holding the URLs of its map.
class FakeCache : public UrlResolver {
public:
  std::optional<std::string> LocalFileOf(const std::string& url) override {
    lookups.push_back(url);
    const auto found = entries.find(url);
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, std::string> entries;
  std::vector<std::string> lookups;
};

// A library root ("<scratch>/lib/") with its work folder, and a folder of
// cached pictures.
struct ScratchLibrary {
  ScratchLibrary() { std::filesystem::create_directories(dir / "lib/workplace"); }
  std::string Root() const { return (dir / "lib").string() + "/"; }
  std::string Path(const std::string& relative) const { return Root() + relative; }
  // Puts a picture file into the cache folder and lists it under `url`.
  std::string CachePicture(FakeCache& cache, const std::string& url, const std::string& name,
                           const std::string& bytes = "picture bytes") const {
    const std::string file = dir.WriteFile("cache/" + name, bytes).string();
    cache.entries[url] = file;
    return file;
  }
  std::string Read(const std::string& relative) const { return ScratchDir::ReadFile(Path(relative)); }
  void Write(const std::string& relative, const std::string& bytes) const {
    dir.WriteFile("lib/" + relative, bytes);
  }

  ScratchDir dir;
};

}  // namespace snaphook::testing
