#pragma once
// Where the dialog's preview goes: the widget at the view's place on the
// "Preview" page, told which local picture file to show.

#include <string>

class QWidget;

namespace snaphook {

class PreviewSink {
public:
  virtual ~PreviewSink() = default;
  virtual QWidget* Widget() = 0;
  // Loads and shows an existing local file; a file that cannot be read
  // leaves the preview as the loader leaves it, without a message.
  virtual void ShowFile(const std::string& local_path) = 0;
  // The file last handed over ("" before the first).
  virtual const std::string& ShownFile() const = 0;
};

}  // namespace snaphook
