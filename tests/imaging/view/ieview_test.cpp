/*
 * Tests the TIEView base class through PlainView, a subclass with no alpha mask that counts Update
 * calls. The cases cover per-view resolution starting from the shared screen value, the global
 * screen resolution, the paint-lock counter and when it triggers Update, and bitmap-change
 * handlers: their ids, call order, removal and the destruction notice.
 */
#include "imaging/view/ieview.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace snaphook {
namespace {

// Counting Update calls shows whether ending a paint lock repainted.
class PlainView : public TIEView {
public:
  TIEMask* AlphaMask() override { return nullptr; }
  void SetAlphaMask(TIEMask*) override {}
  bool HasAlphaMask() const override { return false; }
  void RemoveAlphaMask() override {}
  void Update() override { ++updates; }
  int updates = 0;
};

TEST(TIEView, ResolutionStartsAtTheScreenAndIgnoresZero) {
  PlainView view;
  EXPECT_EQ(view.DpiX(), ScreenDpiX());
  EXPECT_EQ(view.DpiY(), ScreenDpiY());
  // A zero value leaves that axis unchanged.
  view.SetDpi(300, 0);
  EXPECT_EQ(view.DpiX(), 300);
  EXPECT_EQ(view.DpiY(), ScreenDpiY());
  view.SetDpi(0, 150);
  EXPECT_EQ(view.DpiX(), 300);
  EXPECT_EQ(view.DpiY(), 150);
}

TEST(TIEView, ScreenResolutionIs96UntilSet) {
  EXPECT_EQ(ScreenDpiX(), 96);
  EXPECT_EQ(ScreenDpiY(), 96);
  // The -1 is ignored for y.
  SetScreenDpi(120, -1);
  EXPECT_EQ(ScreenDpiX(), 120);
  EXPECT_EQ(ScreenDpiY(), 96);
  // The screen resolution is process-wide, so it is reset for the other tests.
  SetScreenDpi(96, 96);
}

TEST(TIEView, PaintLockNeverGoesBelowZeroAndUpdatesAtZero) {
  PlainView view;
  // Ending with no lock held stays at 0 but still calls Update once.
  EXPECT_EQ(view.EndPaintLock(), 0);
  EXPECT_EQ(view.updates, 1);
  view.BeginPaintLock();
  view.BeginPaintLock();
  // Two begins and one end leave a count of 1 and no update.
  EXPECT_EQ(view.EndPaintLock(), 1);
  EXPECT_EQ(view.updates, 1);
  // The quiet end never updates and, like EndPaintLock, stops at 0.
  EXPECT_EQ(view.EndPaintLockQuiet(), 0);
  EXPECT_EQ(view.EndPaintLockQuiet(), 0);
  EXPECT_EQ(view.updates, 1);
}

TEST(TIEView, ChangeHandlersHearNewBitmapsAndTheViewGoingAway) {
  std::vector<std::pair<void*, int>> heard;
  int data_a = 0;
  int data_b = 0;
  auto view = std::make_unique<PlainView>();
  const auto record = [&](void* data, TIEView*, TIEBitmapChange change) { heard.push_back({data, change}); };
  const int a = view->AddBitmapChangeHandler(record, &data_a);
  const int b = view->AddBitmapChangeHandler(record, &data_b);
  EXPECT_NE(a, b);
  // Both handlers hear the change, in registration order, each with its own data pointer.
  view->NotifyBitmapChange();
  view->RemoveBitmapChangeHandler(a);
  // Removing ids that were never issued does nothing.
  view->RemoveBitmapChangeHandler(-1);
  view->RemoveBitmapChangeHandler(12345);
  // Destroying the view tells only the remaining handler, b, with iebcViewDestroyed.
  view.reset();
  const std::vector<std::pair<void*, int>> expected = {
      {&data_a, iebcNewDisplayBitmap}, {&data_b, iebcNewDisplayBitmap}, {&data_b, iebcViewDestroyed}};
  EXPECT_EQ(heard, expected);
}

TEST(TIEView, AHandlerMayRemoveAnotherWhileBeingCalled) {
  PlainView view;
  int second_calls = 0;
  int second = -1;
  view.AddBitmapChangeHandler([&](void*, TIEView* v, TIEBitmapChange) { v->RemoveBitmapChangeHandler(second); },
                              nullptr);
  second = view.AddBitmapChangeHandler([&](void*, TIEView*, TIEBitmapChange) { ++second_calls; }, nullptr);
  // The first handler removes the second during the same notification, and the second must then
  // not be called.
  view.NotifyBitmapChange();
  EXPECT_EQ(second_calls, 0);
}

}  // namespace
}  // namespace snaphook
