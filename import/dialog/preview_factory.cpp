/*
 * Builds the dialog's preview as a TPreviewView, a child of parent.
 */
#include "import/dialog/preview_factory.h"

#include "import/dialog/preview_view.h"

namespace snaphook {

PreviewSink* CreatePreview(QWidget* parent) { return new TPreviewView(parent); }

}  // namespace snaphook
