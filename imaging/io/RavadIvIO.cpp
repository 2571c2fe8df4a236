/*
 * Keeps the component's attachments consistent and supplies the steps that loads and saves share.
 * The target is a view, a TImage, a bare TBitmap or a caller's TIEBitmap, and the working
 * TIEBitmap wraps the target's TBitmap. Each attachment setter first drops the view's
 * bitmap-change handler, then gives up the free notification of the target it replaces.
 * Notification and the view's destroyed signal clear the pointers without touching the dying
 * TBitmap. RunOperation frames an operation, MakeProgress ties its progress context to Aborted,
 * and Refresh tells the target its picture changed.
 */
#include "imaging/io/RavadIvIO.h"

#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "imaging/view/ieview.h"
#include "platform/gdi/bitmap.h"
#include "platform/toolkit/image.h"

namespace snaphook {

// The component starts by owning a fresh TIEBitmap (owns_bitmap_ defaults to true).
VUdezaZeDE::VUdezaZeDE(toolkit::TComponent* owner)
    : toolkit::TComponent(owner),
      ie_bitmap_(new TIEBitmap()),
      twain_params_(std::make_unique<TIETWainParams>()),
      preview_font_(std::make_unique<toolkit::TFont>()),
      threads_(std::make_shared<TIEIOThreadList>()) {
  // params_ gets the component as its TIOParamsOwner, so it can ask for AttachedBitmapSize and
  // AttachedViewDpi.
  params_ = std::make_unique<TIOParamsVals>(static_cast<TIOParamsOwner*>(this));
}

VUdezaZeDE::~VUdezaZeDE() {
  // Workers are waited for first, because the abort callback that HandOff gives them writes
  // Aborted on this object.
  TIEIOThread::WaitUntilIdle(*threads_);
  UnregisterFromView();
  if (attached_view_) attached_view_->RemoveFreeNotification(this);
  if (attached_image_) attached_image_->RemoveFreeNotification(this);
  // A caller's TIEBitmap is never deleted; it stays with the caller.
  if (owns_bitmap_) delete ie_bitmap_;
}

// --- TIOParamsOwner --------------------------------------------------------

std::optional<TIOParamsOwner::Extent> VUdezaZeDE::AttachedBitmapSize() const {
  // Only a wrapped TBitmap counts; a caller's TIEBitmap alone leaves attached_bitmap_ null and
  // gives no size.
  if (!attached_bitmap_) return std::nullopt;
  return Extent{attached_bitmap_->Width(), attached_bitmap_->Height()};
}

std::optional<TIOParamsOwner::Extent> VUdezaZeDE::AttachedViewDpi() const {
  if (!attached_view_) return std::nullopt;
  return Extent{attached_view_->DpiX(), attached_view_->DpiY()};
}

// --- Attachments -------------------------------------------------------------

void VUdezaZeDE::UnregisterFromView() {
  // An id of -1 means no handler is registered, so calling this again does nothing.
  if (attached_view_ && view_handler_ >= 0) attached_view_->RemoveBitmapChangeHandler(view_handler_);
  view_handler_ = -1;
}

void VUdezaZeDE::SetAttachedRavadIv(TIEView* view) {
  UnregisterFromView();
  // Reattaching the same view keeps its notification; only a view being replaced stops notifying
  // this component.
  if (attached_view_ && attached_view_ != view) attached_view_->RemoveFreeNotification(this);
  attached_view_ = view;
  if (!view) {
    current_mask_ = nullptr;
    if (ie_bitmap_) ie_bitmap_->FreeImage();
    return;
  }
  attached_bitmap_ = view->DisplayBitmap();
  if (ie_bitmap_ && attached_bitmap_) ie_bitmap_->AttachTBitmap(attached_bitmap_);
  view->FreeNotification(this);
  if (attached_image_) attached_image_->RemoveFreeNotification(this);
  attached_image_ = nullptr;
  // The handler keeps the wrap in step whenever the view swaps its display bitmap;
  // UnregisterFromView removes it.
  view_handler_ = view->AddBitmapChangeHandler(
      [this](void*, TIEView* sender, TIEBitmapChange change) { OnViewBitmapChange(sender, change); },
      this);
  current_mask_ = view->HasAlphaMask() ? view->AlphaMask() : nullptr;
}

void VUdezaZeDE::OnViewBitmapChange(TIEView* view, int change) {
  if (change == iebcViewDestroyed) {
    view_handler_ = -1;  // the view is freeing its list
    attached_view_ = nullptr;
    current_mask_ = nullptr;
    // The display bitmap belongs to the view being destroyed, so it is forgotten rather than
    // rewrapped.
    ForgetAttachedBitmap();
    return;
  }
  attached_bitmap_ = view->DisplayBitmap();
  if (ie_bitmap_ && attached_bitmap_) ie_bitmap_->AttachTBitmap(attached_bitmap_);
  current_mask_ = view->HasAlphaMask() ? view->AlphaMask() : nullptr;
}

void VUdezaZeDE::SetAttachedTImage(toolkit::TImage* image) {
  UnregisterFromView();
  if (attached_image_ && attached_image_ != image) attached_image_->RemoveFreeNotification(this);
  attached_image_ = image;
  if (!image) {
    if (ie_bitmap_) ie_bitmap_->FreeImage();
    return;
  }
  attached_bitmap_ = &image->Bitmap();
  if (ie_bitmap_) ie_bitmap_->AttachTBitmap(attached_bitmap_);
  image->FreeNotification(this);
  if (attached_view_) attached_view_->RemoveFreeNotification(this);
  attached_view_ = nullptr;
  current_mask_ = nullptr;
}

void VUdezaZeDE::SetAttachedBitmap(gdi::TBitmap* bitmap) {
  UnregisterFromView();
  // A null bitmap while a view or TImage is attached is ignored, so their bitmap stays wrapped.
  if (!bitmap && (attached_view_ || attached_image_)) return;
  attached_bitmap_ = bitmap;
  if (ie_bitmap_) ie_bitmap_->AttachTBitmap(bitmap);
  if (!bitmap) return;
  if (attached_view_) attached_view_->RemoveFreeNotification(this);
  if (attached_image_) attached_image_->RemoveFreeNotification(this);
  attached_view_ = nullptr;
  attached_image_ = nullptr;
  current_mask_ = nullptr;
}

void VUdezaZeDE::SetAttachedIEBitmap(TIEBitmap* bitmap) {
  UnregisterFromView();
  // Once a caller's bitmap has replaced the component's own, nothing here creates a new one.
  // Passing null afterwards leaves IEBitmap null, and RunOperation then only fires OnFinishWork.
  if (!bitmap && (attached_view_ || attached_image_)) return;
  attached_bitmap_ = nullptr;
  if (owns_bitmap_) delete ie_bitmap_;
  owns_bitmap_ = false;
  ie_bitmap_ = bitmap;
  if (!bitmap) return;
  if (attached_view_) attached_view_->RemoveFreeNotification(this);
  if (attached_image_) attached_image_->RemoveFreeNotification(this);
  attached_view_ = nullptr;
  attached_image_ = nullptr;
  current_mask_ = nullptr;
}

void VUdezaZeDE::Notification(toolkit::TComponent* component, toolkit::TOperation operation) {
  toolkit::TComponent::Notification(component, operation);
  if (operation != toolkit::TOperation::opRemove) return;
  if (component == attached_view_) {
    // This must run before attached_view_ is nulled, because it needs the view to remove the
    // handler.
    UnregisterFromView();
    attached_view_ = nullptr;
    current_mask_ = nullptr;
    ForgetAttachedBitmap();
  } else if (component == attached_image_) {
    attached_image_ = nullptr;
    ForgetAttachedBitmap();
  }
}

// The TBitmap belonged to a view or an image that is going away (and may be
// gone already): the working bitmap must stop wrapping it without touching it.
void VUdezaZeDE::ForgetAttachedBitmap() {
  attached_bitmap_ = nullptr;
  // A caller's TIEBitmap keeps its pixels; only the component's own bitmap is emptied.
  if (ie_bitmap_ && owns_bitmap_) ie_bitmap_->FreeImage();
}

TIEMask* VUdezaZeDE::CurrentMask() const {
  // The view may have replaced or dropped its mask since it was last looked at.
  if (attached_view_) return attached_view_->HasAlphaMask() ? attached_view_->AlphaMask() : nullptr;
  // Without a view this is current_mask_, which every path that drops or replaces the view sets to
  // null.
  return current_mask_;
}

// --- Background --------------------------------------------------------------

toolkit::TColor VUdezaZeDE::Background() const {
  return attached_view_ ? attached_view_->Background() : own_background_;
}

void VUdezaZeDE::SetBackground(toolkit::TColor color) {
  if (!attached_view_) own_background_ = color;
}

// --- Shared steps ------------------------------------------------------------

bool VUdezaZeDE::HandOff(std::function<void()> repeat) {
  // The work stays on this thread when the component owns its bitmap, when AsyncMode is off, or
  // when this thread is already one of its workers. The last case lets the worker's repeat of the
  // same call run inline instead of handing off again.
  if (owns_bitmap_ || !AsyncMode || threads_->ContainsCurrentThread()) return false;
  TIEIOThread::Start(threads_, std::move(repeat), [this] { Aborted = true; });
  return true;
}

void VUdezaZeDE::FireFinishWork() {
  if (OnFinishWork) OnFinishWork(this);
}

void VUdezaZeDE::RunOperation(const std::function<void()>& body) {
  // Cleared first so that a failure from an earlier operation does not show.
  Aborted = false;
  if (!ie_bitmap_) {
    FireFinishWork();
    return;
  }
  try {
    body();
  } catch (...) {
    // The flag is reset and OnFinishWork fired before rethrowing, so a raised operation also ends
    // with exactly one finish event.
    file_operation_ = false;
    FireFinishWork();
    throw;
  }
  file_operation_ = false;
  FireFinishWork();
}

void VUdezaZeDE::RewrapAttachedBitmap() {
  if (attached_bitmap_ && ie_bitmap_) ie_bitmap_->AttachTBitmap(attached_bitmap_);
}

TIOProgressContext VUdezaZeDE::MakeProgress(bool with_handler) {
  TIOProgressContext progress;
  // Without with_handler the context carries only the abort flag, so Advance reports nothing.
  // PercentPerUnit stays 0 for the codec to set.
  if (with_handler) {
    progress.OnProgress = OnProgress;
    progress.Sender = this;
  }
  progress.AbortFlag = &Aborted;
  return progress;
}

void VUdezaZeDE::SetViewDpiFromParams() {
  if (attached_view_) attached_view_->SetDpi(params_->DpiX, params_->DpiY);
}

void VUdezaZeDE::Refresh() {
  if (attached_view_) {
    attached_view_->Update();
    attached_view_->ImageChange();
  } else if (attached_image_) {
    attached_image_->Changed();
  }
  // A bare TBitmap has no change notification to fire.
}

// --- Previews, acquisition -------------------------------------------------

bool VUdezaZeDE::DoPreviews(TPreviewParams /*pages*/) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  // Without a handler there is no parameters dialog to show.
  return handled;
}

void VUdezaZeDE::AcquiredBitmap(TIEBitmap& bitmap, const TIOParamsVals* acquired_params) {
  // The wrap is renewed so that the Assign below writes into the TBitmap attached now.
  RewrapAttachedBitmap();
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, &bitmap, handled);
  // When the handler takes the picture, neither the parameters nor the working bitmap change.
  if (handled || !ie_bitmap_) return;
  if (acquired_params) params_->Assign(acquired_params);
  ie_bitmap_->Assign(&bitmap);
  // The aspect correction runs before Refresh, so the target shows the corrected picture.
  if (AutoAdjustDPI) AdjustAspectRatio();
  Refresh();
}

}  // namespace snaphook
