// The neural network quantizer (128 colours and more): its initial network,
// one learning step worked out by hand, the choice of engine at 128 colours,
// and the lookup that must give the search's answer for every colour.

#include <gtest/gtest.h>

#include <cstdlib>

#include "imaging/io/quantize/iequantizer.h"
#include "imaging/io/quantize/neural_engine.h"
#include "tests/imaging/io/quantize/quantize_test_support.h"

namespace snaphook {
namespace {

using testing::Append;
using testing::MarkedPalette;
using testing::RowPicture;

TIEColorTriple Gray(int v) {
  const auto g = static_cast<uint8_t>(v);
  return TIEColorTriple{g, g, g};
}

TEST(NeuralQuantizer, EngineChangesAtOneHundredTwentyEightColours) {
  RowPicture picture(4, 4, CreateRGB(200, 100, 50));
  auto s127 = picture.Source();
  auto p127 = MarkedPalette(127);
  EXPECT_EQ(TIEQuantizer(s127, p127.data(), 127).ColorCount(), 1);
  auto s128 = picture.Source();
  auto p128 = MarkedPalette(128);
  EXPECT_EQ(TIEQuantizer(s128, p128.data(), 128).ColorCount(), 128);
}

TEST(NeuralQuantizer, EmptyPictureKeepsTheInitialNetwork) {
  for (int n : {128, 200, 256}) {
    RowPicture empty(std::vector<TIEColorTriple>{});
    auto source = empty.Source();
    auto palette = MarkedPalette(n);
    TIEQuantizer quantizer(source, palette.data(), n);
    ASSERT_EQ(quantizer.ColorCount(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(palette[i], Gray(((i << 12) / n) >> 4)) << n << " " << i;
  }
}

// One black pixel, 128 neurons (neuron i starts at 32 i in 1/16 units,
// radius 16). Neuron 0 wins and is already black. Neighbour m moves by
// radpower[m] = 1024 x (256 - m^2) out of 262144: neuron 8 goes from 256 to
// 256 - 192 = 64 (entry 4), neuron 14 from 448 to 343 (21), neuron 15 from
// 480 to 422 (26); neuron 16 is outside the radius and keeps 512 (32).
// Neurons 0 to 4 end black (neuron 5 is at 16, entry 1): the green index of
// 0 points to the middle of that run, (0 + 5) shr 1 = 2, where the search
// starts, so black maps to entry 2 rather than 0.
TEST(NeuralQuantizer, OneLearningStepMovesTheWinnerAndItsNeighbours) {
  RowPicture picture({CreateRGB(0, 0, 0)});
  auto source = picture.Source();
  TIEColorTriple palette[128];
  TIEQuantizer quantizer(source, palette, 128);
  const std::pair<int, int> expected[] = {{0, 0}, {1, 0}, {8, 4}, {14, 21}, {15, 26}, {16, 32}, {127, 254}, {4, 0}, {5, 1}};
  for (auto [entry, value] : expected) EXPECT_EQ(palette[entry], Gray(value)) << entry;
  EXPECT_EQ(quantizer.PaletteIndexOf(CreateRGB(0, 0, 0)), 2);
}

TEST(NeuralQuantizer, SampleFactorGrowsWithThePictureAndRoundsHalvesToEven) {
  const std::pair<uint64_t, int> cases[] = {
      {0, 1}, {1999, 1}, {2000, 2}, {150000, 15},
      // (76000 - 2000) x 13 / 148000 + 2 = 8.5 exactly.
      {76000, 8}, {12'000'000, 30}, {uint64_t{1} << 40, 30}};
  for (auto [pixels, factor] : cases) EXPECT_EQ(NeuralEngine::SampleFactor(pixels), factor) << pixels;
}

// A varied picture: smooth gradients with a pseudo-random pattern on top.
std::vector<TIEColorTriple> VariedPixels(int width, int height) {
  std::vector<TIEColorTriple> pixels;
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 26);
      pixels.push_back(CreateRGB(static_cast<uint8_t>((x * 255 / width + noise) & 255),
                                 static_cast<uint8_t>((y * 255 / height + 2 * noise) & 255),
                                 static_cast<uint8_t>(((x + y) * 2 + 3 * noise) & 255)));
    }
  }
  return pixels;
}

class RowsPicture {
public:
  RowsPicture(int width, int height) : width_(width), height_(height), pixels_(VariedPixels(width, height)) {}
  BgrPixelBuffer Source() const {
    return BgrPixelBuffer(reinterpret_cast<const uint8_t*>(pixels_.data()), width_, height_, width_ * 3);
  }
  const std::vector<TIEColorTriple>& Pixels() const { return pixels_; }

private:
  int width_, height_;
  std::vector<TIEColorTriple> pixels_;
};

// The lookup through per-cell candidates must give exactly the search's
// answer (nearest neuron, ties to the one the search meets first) for every
// colour, on networks of several sizes trained with and without sampling.
TEST(NeuralQuantizer, CandidateLookupAgreesWithTheSearchForEveryColour) {
  const struct {
    int width, height, colours;
  } cases[] = {{97, 61, 128}, {40, 30, 200}, {150, 110, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours);
    RowsPicture picture(c.width, c.height);
    auto source = picture.Source();
    std::vector<TIEColorTriple> palette(c.colours);
    NeuralEngine engine(source, palette.data(), c.colours);
    int mismatches = 0;
    for (int r = 0; r < 256; r += 3) {
      for (int g = 0; g < 256; g += 5) {
        for (int b = 0; b < 256; b += 3) {
          const TIEColorTriple colour = CreateRGB(r, g, b);
          if (engine.IndexOf(colour) != engine.SearchIndexOf(colour)) ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    // And the answer is a nearest entry of the palette.
    for (const TIEColorTriple colour : picture.Pixels()) {
      const TIEColorTriple chosen = palette[engine.IndexOf(colour)];
      const auto distance = [&](TIEColorTriple p) {
        return std::abs(p.b - colour.b) + std::abs(p.g - colour.g) + std::abs(p.r - colour.r);
      };
      int nearest = 1000;
      for (const TIEColorTriple& p : palette) nearest = std::min(nearest, distance(p));
      ASSERT_EQ(distance(chosen), nearest);
    }
  }
}

// Pictures smaller than the sampling step (here two pixels against a step of
// 499) are learnt pixel by pixel without leaving the picture.
TEST(NeuralQuantizer, TinyPicturesAreLearntInsideThePicture) {
  RowPicture picture({CreateRGB(250, 10, 10), CreateRGB(10, 10, 250)});
  auto source = picture.Source();
  TIEColorTriple palette[256];
  TIEQuantizer quantizer(source, palette, 256);
  const TIEColorTriple red = palette[quantizer.PaletteIndexOf(CreateRGB(250, 10, 10))];
  const TIEColorTriple blue = palette[quantizer.PaletteIndexOf(CreateRGB(10, 10, 250))];
  EXPECT_GT(red.r, red.b);
  EXPECT_GT(blue.b, blue.r);
}

// A picture with fewer colours than asked: each colour is learnt until its
// neuron sits on it, within the network's 1/16 fixed-point truncation.
TEST(NeuralQuantizer, FewerColoursThanAskedComeBackNearlyExact) {
  const TIEColorTriple colours[] = {CreateRGB(0, 0, 0), CreateRGB(255, 255, 255),
                                    CreateRGB(200, 30, 90), CreateRGB(20, 180, 60)};
  std::vector<TIEColorTriple> pixels;
  for (int i = 0; i < 64 * 64; ++i) pixels.push_back(colours[(i / 7 + i / 64) % 4]);
  RowPicture picture(pixels);
  auto source = picture.Source();
  TIEColorTriple palette[256];
  TIEQuantizer quantizer(source, palette, 256);
  for (const TIEColorTriple c : colours) {
    const TIEColorTriple p = palette[quantizer.PaletteIndexOf(c)];
    EXPECT_LE(std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b), 3)
        << int(c.r) << "," << int(c.g) << "," << int(c.b) << " -> " << int(p.r) << "," << int(p.g) << "," << int(p.b);
  }
}

}  // namespace
}  // namespace snaphook
