#pragma once
// The ids under which the image view registers its cursors.

namespace snaphook::ui {

enum TViewCursorId : int {
  crZoomOut = 1778,      // ZOOMMENO
  crZoomIn = 1779,       // ZOOMPIU
  crCross = 1780,        // CROCE
  crEraser = 1781,       // GOMMA
  crHand = 1782,         // MANO
  crPen = 1783,          // PENNA
  crCross1 = 1784,       // CROCE1
  crCross3 = 1785,       // CROCE3
  crMoveDiag2 = 1786,    // MOVE2
  crMoveY = 1787,        // MOVEY
  crMoveDiag1 = 1788,    // MOVE1
  crMoveX = 1789,        // MOVEX
  crMove = 1790,         // MOVE
  crCross3Plus = 1791,   // CROCE3+
  crCross3Minus = 1792,  // CROCE3-
  crCross2 = 1793,       // CROCE2
  crCross2Plus = 1794,   // CROCE2+
  crCross2Minus = 1795,  // CROCE2-
};

}  // namespace snaphook::ui
