#pragma once
// What the import workflow needs from its surroundings: the dialog's widgets
// and boxes (ImportDialogHost), the browser cache (UrlResolver) and the
// registry (LibraryRootSource). The Qt dialog, the command-line tool and the
// tests each provide their own.

#include <functional>
#include <optional>
#include <string>

namespace snaphook {

// Texts of the dialog's message boxes.
inline constexpr const char* kAlbumExistsMessage = "The album is existent,please rename.";
inline constexpr const char* kSendFailedMessage = "Fail to move file";
inline constexpr const char* kInvalidAlbumNameMessage = "The album name is not valid, please rename.";
// Shown once per picture list, followed by the cause, when the browser cache
// cannot be read at all (no usable cache library, or a broken store).
inline constexpr const char* kCacheUnusableMessage = "The browser cache cannot be read: ";

// The prompt of "New Album".
inline constexpr const char* kNewAlbumCaption = "New Album";
inline constexpr const char* kNewAlbumPrompt = "AlbumName";
inline constexpr const char* kNewAlbumDefault = "Album";

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class ImportDialogHost {
public:
  virtual ~ImportDialogHost() = default;

  // Run first at every activation; installs the image library's codec hooks.
  virtual void InstallCodecHooks() = 0;
  // A modal message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The platform's input box: returns the edited text, or default_text when
  // the user cancels.
  virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                               const std::string& default_text) = 0;
  // Loads and shows an existing local picture file in the preview.
  virtual void PreviewFile(const std::string& local_path) = 0;
  // Asks the dialog to close (it runs FormClose and frees itself).
  virtual void CloseDialog() = 0;

  // A URL the browser cache does not hold; it gets no picture entry.
  virtual void UrlNotResolved(const std::string& url) { (void)url; }
  // The browser cache cannot be read at all; reported once per picture list,
  // however many URLs it holds. By default a message box with the cause.
  virtual void CacheUnusable(const std::string& cause) { ShowMessage(kCacheUnusableMessage + cause); }
  // A picture was copied to `target` and recorded in the album's photo list.
  virtual void PictureCopied(const std::string& target) { (void)target; }
  // The cause of a failure that a fixed message ("Fail to move file") is
  // about to report; a host may show or log it beside the message.
  virtual void ErrorDetail(const std::string& detail) { (void)detail; }
};

// What a lookup found: the local file, "not cached", or a cache that cannot
// be read at all (with its cause), which is not the URL's fault.
struct UrlResolution {
  enum class Status { kFound, kNotCached, kCacheUnusable };
  Status status = Status::kNotCached;
  std::string local_path;  // kFound
  std::string problem;     // kCacheUnusable
};

// Resolves a picture URL to the browser cache's local copy.
class UrlResolver {
public:
  virtual ~UrlResolver() = default;
  // The full local path of the cached file, or nothing when the URL is not cached.
  virtual std::optional<std::string> LocalFileOf(const std::string& url) = 0;
  // The same with the failure told apart; resolvers that can tell a broken
  // cache from an uncached URL override it.
  virtual UrlResolution Resolve(const std::string& url) {
    UrlResolution resolution;
    if (std::optional<std::string> local = LocalFileOf(url)) {
      resolution.status = UrlResolution::Status::kFound;
      resolution.local_path = std::move(*local);
    }
    return resolution;
  }
};

// Reads the library root; nothing when the key cannot be opened or the value
// does not exist.
using LibraryRootSource = std::function<std::optional<std::string>()>;

}  // namespace snaphook
