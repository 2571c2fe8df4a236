/*
 * Checks ColorToTriple and ColorToRGB: system colour constants map to fixed components of a
 * default scheme, while plain colours keep their stored byte order, so red reads as 0x0000FF.
 */
#include "platform/toolkit/color.h"

#include <gtest/gtest.h>

namespace snaphook::toolkit {
namespace {

TEST(ColorTest, SystemColoursResolveToTheDefaultScheme) {
  EXPECT_EQ(ColorToTriple(clBtnFace), (RGBTriple{240, 240, 240}));
  EXPECT_EQ(ColorToTriple(clHighlight), (RGBTriple{0, 120, 215}));
  EXPECT_EQ(ColorToTriple(cl3DDkShadow), (RGBTriple{105, 105, 105}));
  EXPECT_EQ(ColorToRGB(clBackground), 0);
}

TEST(ColorTest, PlainColoursPassThroughInBgrOrder) {
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
  EXPECT_EQ(ColorToTriple(clNavy), (RGBTriple{0, 0, 128}));
}

}  // namespace
}  // namespace snaphook::toolkit
