// The view inside the Qt widget, driven by real Qt mouse, wheel, key and
// scroll-bar events on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "imaging/view/RavadIvView.h"
#include "platform/ui/qt_view_widget.h"
#include "tests/imaging/view/view_fixture.h"

namespace snaphook {
namespace {


class QtViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    widget_ = std::make_unique<ui::TQtViewWidget>();
    view_ = std::make_unique<VEzazaZeDare>();
    testing::FillPattern(view().Bitmap(), 1000, 500);
    widget().resize(300, 200);
    view().SetHost(&widget());
    widget().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget()));
    QApplication::processEvents();
  }
  // Blue and green of the on-screen pixel: the source column and row.
  std::pair<int, int> ShownSource(int x, int y) {
    QApplication::processEvents();
    const QColor c = widget().ScreenImage().pixelColor(x, y);
    return {c.blue(), c.green()};
  }
  void Wheel(int delta) {
    const QPointF pos(100, 100);
    QWheelEvent event(pos, widget().mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget(), &event);
  }

  ui::TQtViewWidget& widget() { return *widget_; }
  VEzazaZeDare& view() { return *view_; }
  void TearDown() override {
    view_.reset();  // the widget outlives the view that it hosts
    widget_.reset();
  }

  std::unique_ptr<ui::TQtViewWidget> widget_;
  std::unique_ptr<VEzazaZeDare> view_;
};

TEST_F(QtViewTest, DragScrollsThePictureAndShowsTheHand) {
  view().SetMouseInteract(MouseInteractOf({miScroll}));
  EXPECT_EQ(ShownSource(0, 0), std::make_pair(0, 0));
  QTest::mousePress(&widget(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
  QTest::mouseMove(&widget(), QPoint(150, 90));
  EXPECT_EQ(view().ViewOriginX(), 50);
  EXPECT_EQ(view().ViewOriginY(), 10);
  QTest::mouseRelease(&widget(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 90));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(ShownSource(0, 0), std::make_pair(50, 10));
  EXPECT_EQ(ShownSource(7, 3), std::make_pair(57, 13));
}

TEST_F(QtViewTest, DraggingAFilteredViewStaysUnfilteredUntilTheTimerRuns) {
  view().SetZoomFilter(rfLanczos3);
  view().SetZoom(150);
  view().SetMouseInteract(MouseInteractOf({miScroll}));
  QApplication::processEvents();
  QTest::mousePress(&widget(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
  QTest::mouseMove(&widget(), QPoint(180, 100));
  QApplication::processEvents();
  // The move painted once (one overlay step): the filter is still delayed.
  EXPECT_EQ(view().FilterDelay(), 1);
  EXPECT_TRUE(widget().TimerEnabled());
  QTest::mouseRelease(&widget(), Qt::LeftButton, Qt::NoModifier, QPoint(180, 100));
  QTest::qWait(3 * VEzazaZeDare::kOverlayInterval);
  EXPECT_EQ(view().FilterDelay(), 0);
}

TEST_F(QtViewTest, WheelAndClickZoom) {
  Wheel(-120);
  EXPECT_DOUBLE_EQ(view().Zoom(), 108);
  Wheel(120);
  EXPECT_DOUBLE_EQ(view().Zoom(), 99);  // 108 - Round(8.64)
  view().SetZoom(100);
  view().SetViewOrigin(0, 0);
  view().SetMouseInteract(MouseInteractOf({miZoom}));
  QTest::mouseClick(&widget(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
  EXPECT_DOUBLE_EQ(view().Zoom(), 200);
  EXPECT_EQ(view().ViewOriginX(), 50);
  EXPECT_EQ(view().ViewOriginY(), 0);
  // Client (0, 0) now shows picture pixel (25, 0), each pixel doubled.
  EXPECT_EQ(ShownSource(0, 0), std::make_pair(25, 0));
  EXPECT_EQ(ShownSource(1, 1), std::make_pair(25, 0));
  EXPECT_EQ(ShownSource(2, 2), std::make_pair(26, 1));
  QTest::mouseClick(&widget(), Qt::RightButton, Qt::NoModifier, QPoint(100, 50));
  EXPECT_DOUBLE_EQ(view().Zoom(), 100);
}

TEST_F(QtViewTest, KeysAndScrollBars) {
  std::vector<int> keys;
  view().OnKeyDown = [&](toolkit::TObject*, int& key, ui::TShiftState) { keys.push_back(key); };
  QTest::keyPress(&widget(), Qt::Key_Shift);
  EXPECT_EQ(view().Cursor(), ui::crCross3Plus);
  QTest::keyRelease(&widget(), Qt::Key_Shift);
  EXPECT_EQ(view().Cursor(), ui::crCross3);
  QTest::keyClick(&widget(), Qt::Key_Right);
  EXPECT_EQ(keys, (std::vector<int>{ui::kVkShift, ui::kVkRight}));

  view().SetScrollBars(ssHorizontal);
  QApplication::processEvents();
  QScrollBar* bar = widget().HorizontalBar();
  ASSERT_TRUE(bar->isVisible());
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view().ViewOriginX(), 1);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  int max_x = 0;
  int max_y = 0;
  view().GetMaxViewOrigin(max_x, max_y);
  EXPECT_EQ(view().ViewOriginX(), max_x);
  EXPECT_EQ(bar->value(), static_cast<int>(max_x / view().ScrollRatioX()));
  EXPECT_EQ(ShownSource(0, 0).first, max_x & 0xFF);
}

}  // namespace
}  // namespace snaphook

// The application lives on main's stack so that Qt tears it down before exit.
// Without a platform chosen (test discovery runs without the test
// environment) it is the offscreen one: tests never open windows.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
