#include "import/dialog/preview_factory.h"

#include "import/dialog/preview_placeholder.h"

namespace snaphook {

std::unique_ptr<PreviewSink> CreatePreview(QWidget* parent) {
  return std::make_unique<TPreviewPlaceholder>(parent);
}

}  // namespace snaphook
