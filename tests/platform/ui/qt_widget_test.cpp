// The Qt widget host: cursor shapes, key codes and the scroll-bar range.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include "platform/ui/cursors.h"
#include "platform/ui/qt_view_widget.h"

namespace snaphook::ui {
namespace {


TEST(QtWidgetHostTest, CursorIdsMapToQtShapes) {
  EXPECT_EQ(CursorShapeOf(crHand), Qt::ClosedHandCursor);
  EXPECT_EQ(CursorShapeOf(crCross3), Qt::CrossCursor);
  EXPECT_EQ(CursorShapeOf(crMoveX), Qt::SizeHorCursor);
  EXPECT_EQ(CursorShapeOf(crMoveY), Qt::SizeVerCursor);
  EXPECT_EQ(CursorShapeOf(crMove), Qt::SizeAllCursor);
  EXPECT_EQ(CursorShapeOf(kHourglassCursor), Qt::WaitCursor);
  EXPECT_EQ(CursorShapeOf(12345), Qt::ArrowCursor);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_PageUp), kVkPrior);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Down), kVkDown);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_F), 'F');
  EXPECT_EQ(VirtualKeyOf(Qt::Key_F12), 0);
}

TEST(QtWidgetHostTest, BarsFollowThePlatformRangeAndShrinkTheClient) {
  TQtViewWidget widget;
  widget.resize(300, 200);
  EXPECT_EQ(widget.ClientWidth(), 300);
  widget.SetScrollRange(sbHorizontal, 0, 65535, false);
  widget.SetScrollPage(sbHorizontal, 19660, true);
  widget.SetScrollPosition(sbHorizontal, 65535, false);
  EXPECT_EQ(widget.ScrollPosition(sbHorizontal), 65535 - 19660 + 1);
  widget.ShowScrollBar(sbHorizontal, true);
  EXPECT_TRUE(widget.ScrollBarVisible(sbHorizontal));
  EXPECT_LT(widget.ClientHeight(), 200);
  EXPECT_EQ(widget.ClientWidth(), 300);
  widget.SetScreenCursor(crHand);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
  widget.SetScreenCursor(kDefaultCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace snaphook::ui

// The application lives on main's stack so that Qt tears it down before exit.
// Without a platform chosen (test discovery runs without the test
// environment) it is the offscreen one: tests never open windows.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
