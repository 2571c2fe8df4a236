#include "import/dialog/preview_view.h"

#include <algorithm>

#include "imaging/io/RavadIvIO.h"

namespace snaphook {

TPreviewView::TPreviewView(QWidget* parent) : ui::TQtViewWidget(parent), notice_(new QLabel(this)) {
  view_.SetHost(this);
  view_.SetScrollBars(ssBoth);
  view_.SetMouseInteract(MouseInteractOf({miScroll}));
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->hide();
}

TPreviewView::~TPreviewView() { view_.SetHost(nullptr); }

namespace {

// Why a picture the preview could not load is not shown: its header tells
// whether it was only too large.
QString WhyNotShown(const std::string& local_path) {
  VUdezaZeDE header;
  header.ReadParamsFromFile(local_path);
  const TIOParamsVals& params = header.Params();
  const uint64_t pixels = static_cast<uint64_t>(std::max(params.Width, 0)) * static_cast<uint64_t>(std::max(params.Height, 0));
  if (params.FileType != ioftUnknown && pixels > kPreviewPixelBudget) {
    return QStringLiteral("Too large to preview: %1 x %2 pixels").arg(params.Width).arg(params.Height);
  }
  return QStringLiteral("This picture cannot be previewed.");
}

}  // namespace

void TPreviewView::ShowFile(const std::string& local_path) {
  shown_ = local_path;
  VUdezaZeDE& io = view_.IOComponent();
  io.PixelBudget = kPreviewPixelBudget;
  bool shown = false;
  try {
    io.LoadFromFile(local_path);
    shown = !io.Aborted;
  } catch (const std::exception&) {
    // The preview is a courtesy: a picture it cannot read is not an error
    // of the dialog.
  }
  if (shown) {
    SetNotice({});
    return;
  }
  view_.Assign(static_cast<const VEzazaZeDare*>(nullptr));
  SetNotice(WhyNotShown(local_path));
}

QString TPreviewView::Notice() const { return notice_->isHidden() ? QString() : notice_->text(); }

void TPreviewView::SetNotice(const QString& text) {
  notice_->setText(text);
  notice_->setGeometry(rect());
  notice_->setVisible(!text.isEmpty());
}

}  // namespace snaphook
