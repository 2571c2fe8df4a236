#pragma once
// Makes the dialog's preview widget.

#include "import/dialog/preview_sink.h"

class QWidget;

namespace snaphook {

// A preview whose widget is a child of `parent`: Qt frees it with its parent.
PreviewSink* CreatePreview(QWidget* parent);

}  // namespace snaphook
