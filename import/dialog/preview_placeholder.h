#pragma once
// A plain framed widget at the preview's place that remembers the file it
// was handed; it stands in until the image view is available to the dialog.

#include <QFrame>

#include "import/dialog/preview_sink.h"

namespace snaphook {

class TPreviewPlaceholder final : public QFrame, public PreviewSink {
public:
  explicit TPreviewPlaceholder(QWidget* parent);
  QWidget* Widget() override { return this; }
  void ShowFile(const std::string& local_path) override;
  const std::string& ShownFile() const override { return shown_; }

private:
  std::string shown_;
};

}  // namespace snaphook
