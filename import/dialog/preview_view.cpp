#include "import/dialog/preview_view.h"

#include "imaging/io/RavadIvIO.h"

namespace snaphook {

TPreviewView::TPreviewView(QWidget* parent) : ui::TQtViewWidget(parent) {
  view_.SetHost(this);
  view_.SetScrollBars(ssBoth);
  view_.SetMouseInteract(MouseInteractOf({miScroll}));
}

TPreviewView::~TPreviewView() { view_.SetHost(nullptr); }

void TPreviewView::ShowFile(const std::string& local_path) {
  shown_ = local_path;
  try {
    view_.IOComponent().LoadFromFile(local_path);
  } catch (const std::exception&) {
    // The preview is a courtesy: a picture it cannot read is not an error
    // of the dialog.
  }
}

}  // namespace snaphook
