// The selection tools inside the Qt widget, driven by real Qt mouse events
// on the offscreen platform: presses, releases and double clicks through
// QTest, moves (hover and drags with modifiers) as hand-built QMouseEvents,
// since QTest's moves carry neither modifiers nor, without a button, an event.
// Each row states the mask, outline and events it must leave behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/view/RavadIvView.h"
#include "platform/ui/qt_view_widget.h"
#include "tests/imaging/view/view_fixture.h"

namespace snaphook {
namespace {

// The four kinds of mouse step; Send turns each into one QTest call or one hand-built event.
enum class Act { Press, Release, Move, DoubleClick };

// One scripted mouse event at a client point, with no modifiers and the left button unless given.
struct Step {
  Act act;
  QPoint at;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  Qt::MouseButton button = Qt::LeftButton;  // the button pressed, released or held (moves)
};

// Shorthands for scripts.
Step Press(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Act::Press, {x, y}, m}; }
Step Release(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Act::Release, {x, y}, m}; }
// A move with the left button held, as during a drag.
Step Drag(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Act::Move, {x, y}, m}; }
// A move with no button, so Send builds a hover whose buttons set is empty.
Step Hover(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier) {
  return {Act::Move, {x, y}, m, Qt::NoButton};
}
Step DoubleClick(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier) {
  return {Act::DoubleClick, {x, y}, m};
}
// A press and a release at the same point, with the same modifiers.
std::vector<Step> Click(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier) {
  return {Press(x, y, m), Release(x, y, m)};
}

// Inclusive picture-pixel bounds, compared with the mask's X1, Y1, X2 and Y2.
struct Box {
  int x1, y1, x2, y2;
  bool operator==(const Box&) const = default;
};

using Outline = std::vector<std::pair<int, int>>;
// Between two polygons the outline holds a point whose x and y both equal this value, as the Shift
// and two-polygon rows expect.
constexpr int kSep = kPolygonSeparator;

// Pictures: the view fixture's pattern, or a white one with dark shapes for
// the wand (a ring with a hole, and a block on the bottom edge).
void Pattern(gdi::TBitmap& b) { testing::FillPattern(b, 200, 100); }
// 1000 × 500 leaves room to scroll and zoom past the 300 × 200 widget.
void BigPattern(gdi::TBitmap& b) { testing::FillPattern(b, 1000, 500); }
void Shapes(gdi::TBitmap& b) {
  b.SetPixelFormat(gdi::pf24bit);
  b.SetSize(200, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) {
      // A 20 × 20 square (columns and rows 20..39) with a 10 × 10 hole (25..34), which makes 400 −
      // 100 = 300 dark pixels.
      const bool ring = x >= 20 && x < 40 && y >= 20 && y < 40 && !(x >= 25 && x < 35 && y >= 25 && y < 35);
      // Columns 150..159 from row 80 to the last row 99 give 10 × 20 = 200 dark pixels touching
      // the bottom edge.
      const bool block = x >= 150 && x < 160 && y >= 80;
      const uint8_t v = ring || block ? 30 : 240;
      std::fill_n(b.ScanLine(y) + 3 * x, 3, v);
    }
  }
}

// One scripted case: the view's tools, picture, zoom and origin, an optional preparation, the
// events, and what the mask, outline and selection events must be afterwards.
struct Row {
  const char* name;
  TIEMouseInteract tools;
  void (*picture)(gdi::TBitmap&);
  double zoom;
  QPoint origin;
  std::function<void(VEzazaZeDare&)> prepare;  // may be empty
  std::vector<Step> script;
  // Expectations.
  std::optional<Box> mask_box;  // nullopt: nothing selected
  // Selected pixels counted over the whole mask, not only inside the box.
  int mask_count;
  std::optional<Outline> outline;  // checked when given
  int changes;                     // OnSelectionChange
  bool changing;                   // OnSelectionChanging at least once
  // Extra checks that run after the common ones; most rows leave this empty.
  std::function<void(VEzazaZeDare&)> check = {};
};

// Flattens Steps and step vectors, such as those from Click, into one list in argument order.
template <typename... Parts>
std::vector<Step> Script(Parts... parts) {
  std::vector<Step> all;
  const auto add = [&](auto part) {
    // if constexpr picks the branch by the part's type, so a vector never reaches push_back.
    if constexpr (std::is_same_v<decltype(part), Step>) {
      all.push_back(part);
    } else {
      all.insert(all.end(), part.begin(), part.end());
    }
  };
  (add(parts), ...);
  return all;
}

// Picture rectangle x1..x2, y1..y2 (pixels, inclusive) selected directly.
std::function<void(VEzazaZeDare&)> Selected(std::vector<Box> boxes) {
  // The boxes are captured by value because the function runs later. The first box goes in with 0
  // as the last argument and each later box with 1, which gives two polygons for the two-box row.
  // SelectionBase is iesbBitmap only during these calls and is set to iesbClientArea afterwards.
  return [boxes](VEzazaZeDare& v) {
    v.SelectionBase = iesbBitmap;
    for (size_t i = 0; i < boxes.size(); ++i) {
      v.SelectRect(boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2, i == 0 ? 0 : 1);
    }
    v.SelectionBase = iesbClientArea;
  };
}

// Plain rectangle selection, shared by the rectangle, grip and move rows.
const TIEMouseInteract kRect = MouseInteractOf({miSelect});

// Scripts give client pixels, while boxes and outlines give picture pixels, and the outline's
// right and bottom lie one past the box. At 200 % from origin (20, 10), client (10, 10) is picture
// ((10 + 20) / 2, (10 + 10) / 2) = (15, 10), and client (50, 30) is (35, 20), which makes 21 × 11
// = 231 pixels.
std::vector<Row> Rows() {
  // The first row's box 10..20 × 10..15 is 11 × 6 = 66 pixels. A drag to (250, 150) stops at 199,
  // 99, the picture's last column and row. A Shift rectangle adds its own 66 pixels and a second
  // change.
  const auto shift = Qt::ShiftModifier;
  // The triangle (10, 10), (60, 10), (10, 60) covers 50 × 51 / 2 = 1275 pixels. With Alt, the
  // hover at (60, 22) lands on (60, 10), level with the first vertex, and (40, 45) lands on (25,
  // 45), on the 45° line down and left from (60, 10). The lasso square 10..39 holds 30 × 30 = 900
  // pixels.
  const auto alt = Qt::AltModifier;
  // The grip rows start from 50..70 × 20..40. Dragging the grip at (71, 41) to (30, 10) passes the
  // fixed corner (50, 20), so the box flips to 30..49 × 10..19, which is 200 pixels. With Alt the
  // 21 × 21 box keeps its aspect and becomes 41 × 41. At 400 %, eight client pixels are two
  // picture pixels. The wand's background count of 200 × 100 − 200 leaves out only the block, so
  // the enclosed ring and its hole are included.
  return {
      {"rectangle at 100 %", kRect, Pattern, 100, {0, 0}, {},
       Script(Press(10, 10), Drag(15, 12), Drag(20, 15), Release(20, 15)),
       Box{10, 10, 20, 15}, 66, Outline{{10, 10}, {21, 10}, {21, 16}, {10, 16}}, 1, true},
      {"rectangle at 200 % from origin 20,10", kRect, BigPattern, 200, {20, 10}, {},
       Script(Press(10, 10), Drag(50, 30), Release(50, 30)),
       Box{15, 10, 35, 20}, 231, Outline{{15, 10}, {36, 10}, {36, 21}, {15, 21}}, 1, true},
      {"rectangle to the far corner keeps the last column and row", kRect, Pattern, 100, {0, 0}, {},
       Script(Press(190, 90), Drag(250, 150), Release(250, 150)),
       Box{190, 90, 199, 99}, 100, Outline{{190, 90}, {200, 90}, {200, 100}, {190, 100}}, 1, true},
      {"Shift adds a second rectangle, replacing only its own earlier steps", kRect, Pattern, 100,
       {0, 0}, {},
       Script(Press(10, 10), Drag(20, 15), Release(20, 15), Press(30, 30, shift), Drag(35, 32, shift),
              Drag(40, 35, shift), Release(40, 35, shift)),
       Box{10, 10, 40, 35}, 132,
       Outline{{10, 10}, {21, 10}, {21, 16}, {10, 16}, {kSep, kSep}, {30, 30}, {41, 30}, {41, 36}, {30, 36}},
       2, true},
      {"Alt square follows a drag down and to the left", kRect, Pattern, 100, {0, 0}, {},
       Script(Press(50, 20), Drag(40, 40, alt), Release(40, 40, alt)),
       Box{40, 20, 50, 30}, 121, std::nullopt, 1, true},
      {"a click beside the selection deselects", kRect, Pattern, 100, {0, 0},
       Selected({{10, 10, 20, 20}}), Click(100, 60), std::nullopt, 0, Outline{}, 1, true},
      {"circle with radii 10 and 2 keeps three points", MouseInteractOf({miSelectCircle}), Pattern,
       100, {0, 0}, {}, Script(Press(100, 50), Drag(110, 52), Release(110, 52)),
       Box{95, 48, 109, 50}, 7 + 15, Outline{{110, 50}, {95, 51}, {95, 48}}, 1, true},
      {"circle at 200 % from origin 20,10, Alt for equal radii", MouseInteractOf({miSelectCircle}),
       BigPattern, 200, {20, 10}, {}, Script(Press(100, 50), Drag(140, 60, alt), Release(140, 60, alt)),
       Box{40, 10, 79, 48}, 1237, std::nullopt, 1, true,
       [](VEzazaZeDare& v) { EXPECT_EQ(v.SelectionOutline().size(), 31u); }},
      {"polygon by clicks ends on the double click", MouseInteractOf({miSelectPolygon}), Pattern,
       100, {0, 0}, {},
       Script(Click(10, 10), Hover(60, 10), Click(60, 10), Hover(10, 60), Press(10, 60),
              Release(10, 60), DoubleClick(10, 60), Release(10, 60)),
       Box{10, 10, 59, 59}, 1275, Outline{{10, 10}, {60, 10}, {10, 60}}, 1, true},
      {"polygon vertices snap to the axes and diagonals with Alt",
       MouseInteractOf({miSelectPolygon}), Pattern, 100, {0, 0}, {},
       Script(Click(10, 10), Hover(60, 22, alt), Click(60, 22, alt), Hover(40, 45, alt),
              Press(40, 45, alt), Release(40, 45, alt), DoubleClick(40, 45, alt), Release(40, 45)),
       Box{10, 10, 59, 44}, 900, Outline{{10, 10}, {60, 10}, {25, 45}}, 1, true},
      {"polygon at 200 % from origin 20,10", MouseInteractOf({miSelectPolygon}), BigPattern, 200,
       {20, 10}, {},
       Script(Click(20, 20), Click(120, 20), Press(20, 120), Release(20, 120), DoubleClick(20, 120),
              Release(20, 120)),
       Box{20, 15, 69, 64}, 1275, Outline{{20, 15}, {70, 15}, {20, 65}}, 1, true},
      {"lasso follows the drag", MouseInteractOf({miSelectLasso}), Pattern, 100, {0, 0}, {},
       Script(Press(10, 10), Drag(40, 10), Drag(40, 40), Drag(10, 40), Release(10, 40)),
       Box{10, 10, 39, 39}, 900, Outline{{10, 10}, {40, 10}, {40, 40}, {10, 40}}, 1, true},
      {"lasso at 200 % from origin 20,10", MouseInteractOf({miSelectLasso}), BigPattern, 200,
       {20, 10}, {}, Script(Press(20, 20), Drag(80, 20), Drag(80, 80), Drag(20, 80), Release(20, 80)),
       Box{20, 15, 49, 44}, 900, Outline{{20, 15}, {50, 15}, {50, 45}, {20, 45}}, 1, true},
      {"a corner grip dragged across both opposite sides turns into its mirror", kRect, Pattern,
       100, {0, 0}, Selected({{50, 20, 70, 40}}),
       Script(Hover(71, 41), Press(71, 41), Drag(30, 10), Release(30, 10)),
       Box{30, 10, 49, 19}, 200, Outline{{30, 10}, {50, 10}, {50, 20}, {30, 20}}, 1, true},
      {"Alt keeps the aspect of the box at the press while a grip drags", kRect, Pattern, 100,
       {0, 0}, Selected({{50, 20, 70, 40}}), Script(Press(71, 41), Drag(91, 45, alt), Release(91, 45, alt)),
       Box{50, 20, 90, 60}, 41 * 41, Outline{{50, 20}, {91, 20}, {91, 61}, {50, 61}}, 1, true},
      {"a side grip resizes one side only", kRect, Pattern, 100, {0, 0}, Selected({{50, 20, 70, 40}}),
       Script(Hover(71, 30), Press(71, 30), Drag(90, 35), Release(90, 35)),
       Box{50, 20, 89, 40}, 40 * 21, Outline{{50, 20}, {90, 20}, {90, 41}, {50, 41}}, 1, true},
      {"a move at 400 % in one-pixel steps", kRect, Pattern, 400, {0, 0}, Selected({{2, 2, 6, 6}}),
       Script(Press(16, 16), Drag(17, 16), Drag(18, 16), Drag(19, 16), Drag(20, 16), Drag(21, 16),
              Drag(22, 16), Drag(23, 16), Drag(24, 16), Release(24, 16)),
       Box{4, 2, 8, 6}, 25, Outline{{4, 2}, {9, 2}, {9, 7}, {4, 7}}, 1, true},
      {"two polygons move together and stay apart", kRect, Pattern, 100, {0, 0},
       Selected({{10, 10, 19, 19}, {30, 10, 39, 19}}),
       Script(Press(15, 15), Drag(18, 20), Drag(20, 25), Release(20, 25)),
       Box{15, 20, 44, 29}, 200,
       Outline{{15, 20}, {25, 20}, {25, 30}, {15, 30}, {kSep, kSep}, {35, 20}, {45, 20}, {45, 30}, {35, 30}},
       1, true},
      {"a move towards the edge stops where the selection meets it", kRect, Pattern, 100, {0, 0},
       Selected({{170, 10, 189, 29}}), Script(Press(178, 20), Drag(250, 20), Release(250, 20)),
       Box{180, 10, 199, 29}, 400, Outline{{180, 10}, {200, 10}, {200, 30}, {180, 30}}, 1, true},
      {"with cut borders a move drops what leaves the picture", kRect, Pattern, 100, {0, 0},
       [](VEzazaZeDare& v) {
         // The options are set before the selection is made. With iesoCutBorders the move keeps
         // only columns 192..199, 8 × 20 = 160 pixels, where the previous row stops the same box
         // at 180..199.
         v.SetSelectionOptions(iesoAnimated | iesoSizeable | iesoMoveable | iesoCutBorders);
         Selected({{170, 10, 189, 29}})(v);
       },
       Script(Press(178, 20), Drag(250, 20), Release(250, 20)),
       Box{192, 10, 199, 29}, 160, Outline{{192, 10}, {200, 10}, {200, 30}, {192, 30}}, 1, true},
      {"zoom to selection", MouseInteractOf({miSelectZoom}), Pattern, 100, {0, 0}, {},
       Script(Press(20, 20), Drag(69, 44), Release(69, 44)), std::nullopt, 0, Outline{}, 0, true,
       [](VEzazaZeDare& v) {
         // Client 20..69 × 20..44 is 50 × 25 pixels. 300 / 50 = 6 and 200 / 25 = 8, and the
         // smaller factor gives 600 %.
         EXPECT_DOUBLE_EQ(v.Zoom(), 600);
         EXPECT_EQ(v.ViewOriginX(), 120);
         // x is 20 × 6 = 120. For y, the 25 rows at 600 % take 150 of the 200 client rows, so y is
         // 20 × 6 − (200 − 150) / 2 = 95.
         EXPECT_EQ(v.ViewOriginY(), 95);
       }},
      {"zoom to selection at 200 % from origin 20,10", MouseInteractOf({miSelectZoom}), BigPattern,
       200, {20, 10}, {}, Script(Press(20, 20), Drag(119, 69), Release(119, 69)), std::nullopt, 0,
       Outline{}, 0, true,
       [](VEzazaZeDare& v) {
         // At 200 % from (20, 10) the drag covers picture 20..69 × 15..39, again 50 × 25, so the
         // zoom is 600 % here too.
         EXPECT_DOUBLE_EQ(v.Zoom(), 600);
         EXPECT_EQ(v.ViewOriginX(), 120);
         // 15 × 6 − 25 = 65, the same 25-row margin as in the previous row.
         EXPECT_EQ(v.ViewOriginY(), 65);
       }},
      {"a right-button drag with zoom and select leaves no gesture",
       MouseInteractOf({miZoom, miSelect}), Pattern, 100, {0, 0}, {},
       Script(Step{Act::Press, {10, 10}, Qt::NoModifier, Qt::RightButton},
              Step{Act::Move, {50, 50}, Qt::NoModifier, Qt::RightButton},
              Step{Act::Release, {50, 50}, Qt::NoModifier, Qt::RightButton}, Hover(60, 60)),
       std::nullopt, 0, Outline{}, 0, false,
       [](VEzazaZeDare& v) { EXPECT_DOUBLE_EQ(v.Zoom(), 100); }},
      {"one auto-scroll step per move beyond the edge", kRect, BigPattern, 100, {0, 0}, {},
       Script(Press(250, 100), Drag(320, 150), Drag(320, 150), Release(320, 150)),
       Box{250, 100, 342, 150}, 93 * 51, std::nullopt, 1, true,
       [](VEzazaZeDare& v) {
         // The two moves past the right edge scroll only horizontally.
         EXPECT_EQ(v.ViewOriginX(), 42);
         EXPECT_EQ(v.ViewOriginY(), 0);
       }},
      {"wand selects a ring with its hole", MouseInteractOf({miSelectMagicWand}), Shapes, 100,
       {0, 0}, {}, Click(22, 22), Box{20, 20, 39, 39}, 400, std::nullopt, 1, false},
      {"wand with Shift adds a block on the bottom edge", MouseInteractOf({miSelectMagicWand}),
       Shapes, 100, {0, 0}, {}, Script(Click(22, 22), Click(155, 90, shift)), Box{20, 20, 159, 99},
       600, std::nullopt, 2, false},
      {"wand on the background at 200 % keeps the last column and row",
       MouseInteractOf({miSelectMagicWand}), Shapes, 200, {100, 50}, {}, Click(5, 5),
       Box{0, 0, 199, 99}, 200 * 100 - 200, std::nullopt, 1, false},
  };
}

class QtSelectTest : public ::testing::Test {
protected:
  // Builds a fresh widget and view for each row, plays the script, then checks each expectation of
  // the row.
  void Run(const Row& row) {
    ui::TQtViewWidget widget;
    VEzazaZeDare view;
    row.picture(view.Bitmap());
    widget.resize(300, 200);
    view.SetHost(&widget);
    widget.show();
    // Waits until the offscreen window is exposed, so that zoom and origin are set on a shown
    // widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    view.SetZoom(row.zoom);
    view.SetViewOrigin(row.origin.x(), row.origin.y());
    QApplication::processEvents();
    view.SetMouseInteract(row.tools);
    // prepare runs before the handlers are attached, so its selections are not counted. The
    // deselect row therefore expects one change, from the click alone.
    if (row.prepare) row.prepare(view);
    int changes = 0;
    int changing = 0;
    view.OnSelectionChange = [&](toolkit::TObject*) { ++changes; };
    view.OnSelectionChanging = [&](toolkit::TObject*) { ++changing; };
    for (const Step& s : row.script) Send(widget, s);
    // Lets queued events finish before the mask is read.
    QApplication::processEvents();

    const TIEMask& mask = view.SelectionMask();
    if (row.mask_box) {
      ASSERT_FALSE(mask.IsEmpty());
      EXPECT_EQ((Box{mask.X1, mask.Y1, mask.X2, mask.Y2}), *row.mask_box);
    } else {
      EXPECT_TRUE(mask.IsEmpty());
    }
    int count = 0;
    for (int y = 0; y < mask.Height(); ++y)
      for (int x = 0; x < mask.Width(); ++x) count += mask.IsSelected(x, y);
    EXPECT_EQ(count, row.mask_count);
    if (row.outline) {
      Outline got;
      // Separator points come through like any other point, so they are compared too.
      for (const TIEMaskPoint& p : view.SelectionOutline()) got.push_back({p.x, p.y});
      EXPECT_EQ(got, *row.outline);
    }
    EXPECT_EQ(changes, row.changes);
    // Only whether OnSelectionChanging fired matters, not how often.
    EXPECT_EQ(changing > 0, row.changing);
    if (row.check) row.check(view);
    // Detaches the view from the widget; the view, declared later, is destroyed first.
    view.SetHost(nullptr);
  }

  static void Send(QWidget& w, const Step& s) {
    switch (s.act) {
      case Act::Press: QTest::mousePress(&w, s.button, s.modifiers, s.at); break;
      case Act::Release: QTest::mouseRelease(&w, s.button, s.modifiers, s.at); break;
      case Act::DoubleClick: QTest::mouseDClick(&w, s.button, s.modifiers, s.at); break;
      case Act::Move: {
        // The event's own button is NoButton, as for any move. The held button travels in the
        // buttons set, which is empty for hovers, and the global position comes from mapToGlobal.
        QMouseEvent move(QEvent::MouseMove, QPointF(s.at), w.mapToGlobal(QPointF(s.at)),
                         Qt::NoButton, s.button == Qt::NoButton ? Qt::NoButton : Qt::MouseButtons(s.button),
                         s.modifiers);
        // sendEvent delivers synchronously, so each step is handled before the next one is sent.
        QCoreApplication::sendEvent(&w, &move);
        break;
      }
    }
  }
};

// SCOPED_TRACE puts the row's name on any failure raised inside Run.
TEST_F(QtSelectTest, EachToolLeavesTheExpectedSelection) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Run(row);
  }
}

// Hovering reports grips with their cursors, and the selection's inside with the move cursor.
TEST_F(QtSelectTest, HoverReportsGripsAndCursors) {
  ui::TQtViewWidget widget;
  VEzazaZeDare view;
  Pattern(view.Bitmap());
  widget.resize(300, 200);
  view.SetHost(&widget);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  view.SetMouseInteract(kRect);
  // At 100 % the box 50..70 × 20..40 has client edges at 50 and 71, and the cases probe around
  // them.
  Selected({{50, 20, 70, 40}})(view);
  std::vector<int> grips;
  // Each hover must report a grip (−1 when none), so the last report belongs to the last hover.
  view.OnMouseInResizingGrip = [&](toolkit::TObject*, int grip) { grips.push_back(grip); };
  struct Case {
    QPoint at;
    int grip;
    Qt::CursorShape shape;
  };
  // Grips 0..3 are the corners clockwise from the top left, 4 and 5 the left and right sides, and
  // 6 and 7 the top and bottom. Points a few pixels off a corner, like (75, 16), still count.
  // Inside gives the move cursor, outside the cross.
  const Case cases[] = {
      {{50, 20}, 0, Qt::SizeFDiagCursor}, {{75, 16}, 1, Qt::SizeBDiagCursor},
      {{71, 41}, 2, Qt::SizeFDiagCursor}, {{46, 45}, 3, Qt::SizeBDiagCursor},
      {{48, 30}, 4, Qt::SizeHorCursor},   {{72, 30}, 5, Qt::SizeHorCursor},
      {{60, 19}, 6, Qt::SizeVerCursor},   {{60, 43}, 7, Qt::SizeVerCursor},
      {{60, 30}, -1, Qt::SizeAllCursor},  {{60, 60}, -1, Qt::CrossCursor},
      // Beyond a side's ends the side is not near, even on its line.
      {{48, 70}, -1, Qt::CrossCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.at.x() << "," << c.at.y());
    QtSelectTest::Send(widget, Hover(c.at.x(), c.at.y()));
    ASSERT_FALSE(grips.empty());
    EXPECT_EQ(grips.back(), c.grip);
    EXPECT_EQ(widget.cursor().shape(), c.shape);
  }
  view.SetHost(nullptr);
}

}  // namespace
}  // namespace snaphook

int main(int argc, char** argv) {
  // A platform chosen in the environment is kept; otherwise the offscreen one is used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
