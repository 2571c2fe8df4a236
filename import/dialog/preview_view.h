#pragma once
// The dialog's preview: the image view RavadIvView1 in its Qt window. It
// shows a picture at 100 % from its top-left corner with both scroll bars as
// needed; the left button drags the picture and the wheel zooms once the
// view has the focus.

#include "imaging/view/RavadIvView.h"
#include "import/dialog/preview_sink.h"
#include "platform/ui/qt_view_widget.h"

namespace snaphook {

class TPreviewView final : public ui::TQtViewWidget, public PreviewSink {
public:
  explicit TPreviewView(QWidget* parent);
  ~TPreviewView() override;

  QWidget* Widget() override { return this; }
  // Loads through the view's I/O component, which picks the codec by the
  // file's extension. The view keeps its zoom and origin; a failed load
  // leaves it as the I/O component leaves it, without a message.
  void ShowFile(const std::string& local_path) override;
  const std::string& ShownFile() const override { return shown_; }

  VEzazaZeDare& View() { return view_; }

private:
  VEzazaZeDare view_;
  std::string shown_;
};

}  // namespace snaphook
