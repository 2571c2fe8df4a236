#include "import/dialog/preview_placeholder.h"

namespace snaphook {

TPreviewPlaceholder::TPreviewPlaceholder(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
}

void TPreviewPlaceholder::ShowFile(const std::string& local_path) {
  shown_ = local_path;
  setToolTip(QString::fromStdString(local_path));
}

}  // namespace snaphook
