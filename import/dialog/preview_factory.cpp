#include "import/dialog/preview_factory.h"

#include "import/dialog/preview_placeholder.h"

namespace snaphook {

PreviewSink* CreatePreview(QWidget* parent) { return new TPreviewPlaceholder(parent); }

}  // namespace snaphook
