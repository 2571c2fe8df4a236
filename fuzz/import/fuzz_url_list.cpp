// The URL list arrives from the browser's script; any bytes must give one
// picture entry per URL that a "|" follows, each entry giving back its path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "import/import_workflow.h"
#include "import/picture_entry.h"

namespace {

class NullDialog : public snaphook::ImportDialogHost {
public:
  void InstallCodecHooks() override {}
  void ShowMessage(const std::string&) override {}
  std::string InputBox(const std::string&, const std::string&, const std::string& d) override { return d; }
  void PreviewFile(const std::string&) override {}
  void CloseDialog() override {}
};

// Every URL is cached, under a path made of the URL itself.
class EchoCache : public snaphook::UrlResolver {
public:
  std::optional<std::string> LocalFileOf(const std::string& url) override { return "/cache/" + url; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  NullDialog dialog;
  EchoCache cache;
  snaphook::ImportWorkflow form(dialog, cache, {});
  form.SetUrlList(text);
  form.BuildPictureList();

  size_t expected = 0;
  for (size_t start = 0, bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1) {
    if (bar > start) ++expected;
  }
  if (static_cast<size_t>(form.Pictures().Count()) != expected) std::abort();
  if (form.UrlList().find('|') != std::string::npos) std::abort();
  for (int i = 0; i < form.Pictures().Count(); ++i) {
    const std::string path = snaphook::PathOfEntry(form.Pictures().Items(i));
    if (!path.starts_with("/cache/") || path.find('|') != std::string::npos) std::abort();
  }
  form.BuildPictureList();  // a second run finds nothing left
  if (static_cast<size_t>(form.Pictures().Count()) != expected) std::abort();
  return 0;
}
