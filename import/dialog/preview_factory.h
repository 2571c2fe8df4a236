#pragma once
// Makes the dialog's preview widget.

#include <memory>

#include "import/dialog/preview_sink.h"

class QWidget;

namespace snaphook {

// A preview owned by `parent` (Qt frees it with its parent).
std::unique_ptr<PreviewSink> CreatePreview(QWidget* parent);

}  // namespace snaphook
