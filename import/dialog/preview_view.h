#pragma once
// The dialog's preview: the image view RavadIvView1 in its Qt window. It
// shows a picture at 100 % from its top-left corner with both scroll bars as
// needed; the left button drags the picture and the wheel zooms once the
// view has the focus.

#include <QLabel>
#include <cstdint>

#include "imaging/view/RavadIvView.h"
#include "import/dialog/preview_sink.h"
#include "platform/ui/qt_view_widget.h"

namespace snaphook {

// The most pixels the preview decodes: 40 million (120 MB as 24-bit RGB), a
// 7,300 x 5,500 picture. A larger JPEG is decoded at the reduction that fits
// (1/2 to 1/8); any other larger picture is not previewed at all.
inline constexpr uint64_t kPreviewPixelBudget = 40'000'000;

class TPreviewView final : public ui::TQtViewWidget, public PreviewSink {
public:
  explicit TPreviewView(QWidget* parent);
  ~TPreviewView() override;

  QWidget* Widget() override { return this; }
  // Loads through the view's I/O component, which picks the codec by the
  // file's extension, within kPreviewPixelBudget. The view keeps its zoom and
  // origin. A picture that cannot be shown empties the view and a notice on
  // it says why (too large, or not readable).
  void ShowFile(const std::string& local_path) override;
  const std::string& ShownFile() const override { return shown_; }

  VEzazaZeDare& View() { return view_; }
  // The notice shown in place of a picture ("" while a picture is shown).
  QString Notice() const;

private:
  void SetNotice(const QString& text);

  VEzazaZeDare view_;
  QLabel* notice_;
  std::string shown_;
};

}  // namespace snaphook
