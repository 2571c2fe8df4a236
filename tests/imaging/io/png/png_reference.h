#pragma once
// pngtopam as the reference decoder of the PNG tests: its PAM output (with
// alpha) as 8-bit samples, and the comparison of a decoded picture and mask
// with it.
//
// pngtopam honours sBIT (it shifts samples down to the significant bits, and
// gives up when channels differ), while a decoder delivers the stored
// samples; files are therefore handed to it without their sBIT chunks.

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/imaging/io/png/png_test_support.h"
#include "tests/support/run_tool.h"

namespace snaphook::testing {

struct PamPicture {
  int width = 0;
  int height = 0;
  int depth = 0;  // 2: grey and alpha, 4: RGB and alpha
  Bytes samples;  // 8 bits each: 16-bit samples by their high byte, low depths scaled up
  std::vector<uint16_t> stored;  // the same samples as pngtopam wrote them
  bool Valid() const { return width > 0 && height > 0 && (depth == 2 || depth == 4); }
};

inline uint8_t ToEightBits(unsigned value, unsigned maxval) {
  if (maxval == 255) return static_cast<uint8_t>(value);
  if (maxval == 65535) return static_cast<uint8_t>(value >> 8);
  return static_cast<uint8_t>((value * 255 + maxval / 2) / maxval);
}

// A PAM (P7) as pngtopam writes it; invalid when anything is missing.
inline PamPicture ParsePam(const std::string& bytes) {
  PamPicture pam;
  const size_t end = bytes.find("ENDHDR\n");
  if (bytes.compare(0, 3, "P7\n") != 0 || end == std::string::npos) return {};
  std::istringstream header(bytes.substr(3, end - 3));
  unsigned maxval = 0;
  for (std::string key; header >> key;) {
    if (key == "WIDTH") header >> pam.width;
    else if (key == "HEIGHT") header >> pam.height;
    else if (key == "DEPTH") header >> pam.depth;
    else if (key == "MAXVAL") header >> maxval;
    else header.ignore(256, '\n');
  }
  const size_t wide = maxval > 255 ? 2 : 1;
  const size_t count = size_t(pam.width) * size_t(pam.height) * size_t(pam.depth);
  const size_t start = end + 7;
  if (maxval == 0 || bytes.size() - start < count * wide) return {};
  pam.samples.resize(count);
  pam.stored.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data()) + start + i * wide;
    pam.stored[i] = static_cast<uint16_t>(wide == 2 ? unsigned(at[0]) << 8 | at[1] : at[0]);
    pam.samples[i] = ToEightBits(pam.stored[i], maxval);
  }
  return pam;
}

// The file without its sBIT chunks (as it is when its chunks do not parse).
inline Bytes WithoutSbit(const Bytes& file) {
  if (file.size() < kPngSignature.size()) return file;
  Bytes out(file.begin(), file.begin() + long(kPngSignature.size()));
  size_t at = kPngSignature.size();
  while (at + 12 <= file.size()) {
    const size_t length = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
    if (length > file.size() - at - 12) break;
    if (std::memcmp(file.data() + at + 4, "sBIT", 4) != 0) {
      out.insert(out.end(), file.begin() + long(at), file.begin() + long(at + 12 + length));
    }
    at += 12 + length;
  }
  out.insert(out.end(), file.begin() + long(at), file.end());
  return out;
}

// The colour key of a grey or RGB file (its tRNS), as libpng applies it:
// grey keys are cut to the file's bit depth.
struct ColourKey {
  int channels = 0;  // 1 grey, 3 RGB
  std::array<uint16_t, 3> value{};
};

inline std::optional<ColourKey> ColourKeyOf(const Bytes& file) {
  const std::vector<Bytes> header = ChunksOf(file, "IHDR");
  const std::vector<Bytes> trns = ChunksOf(file, "tRNS");
  if (header.size() != 1 || header[0].size() != 13 || trns.size() != 1) return std::nullopt;
  const int depth = header[0][8], colour_type = header[0][9];
  ColourKey key;
  key.channels = colour_type == 0 ? 1 : colour_type == 2 ? 3 : 0;
  if (key.channels == 0 || trns[0].size() != size_t(2 * key.channels)) return std::nullopt;
  for (int i = 0; i < key.channels; ++i) {
    key.value[size_t(i)] = static_cast<uint16_t>(trns[0][size_t(2 * i)] << 8 | trns[0][size_t(2 * i + 1)]);
  }
  if (key.channels == 1) key.value[0] = static_cast<uint16_t>(key.value[0] & ((1u << depth) - 1));
  return key;
}

// pngtopam leaves RGB colour keys out of its alpha channel, and compares grey
// keys uncut: the pixels whose stored samples equal the key are made
// transparent here.
inline void ApplyColourKey(PamPicture& pam, const ColourKey& key) {
  const size_t step = size_t(pam.depth);
  if (step != size_t(key.channels) + 1) return;
  for (size_t at = 0; at + step <= pam.stored.size(); at += step) {
    if (std::equal(key.value.begin(), key.value.begin() + key.channels, pam.stored.begin() + long(at))) {
      pam.samples[at + step - 1] = 0;
    }
  }
}

struct Reference {
  bool decoded = false;  // pngtopam finished without error
  PamPicture picture;
  std::string message;
};

inline Reference RunPngtopam(const Bytes& file, const std::filesystem::path& scratch_file) {
  {
    std::ofstream out(scratch_file, std::ios::binary);
    const Bytes prepared = WithoutSbit(file);
    out.write(reinterpret_cast<const char*>(prepared.data()), std::streamsize(prepared.size()));
  }
  const ToolRun run = RunTool(SNAPHOOK_PNGTOPAM, {"-alphapam", scratch_file.string()});
  Reference reference;
  reference.picture = ParsePam(run.out);
  reference.decoded = run.exit_code == 0 && reference.picture.Valid();
  if (const auto key = ColourKeyOf(file)) ApplyColourKey(reference.picture, *key);
  reference.message = run.err.substr(0, run.err.find('\n'));
  return reference;
}

// Empty when picture and mask show what the reference shows, else where the
// first difference is. Without a mask every pixel counts as opaque.
inline std::string CompareWithReference(TIEBitmap& bitmap, const TIEMask* mask, const PamPicture& reference) {
  if (bitmap.Width() != reference.width || bitmap.Height() != reference.height) {
    return "size " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) + " vs " +
           std::to_string(reference.width) + "x" + std::to_string(reference.height);
  }
  const int colours = reference.depth - 1;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      const uint8_t* expected = reference.samples.data() + (size_t(y) * size_t(reference.width) + size_t(x)) * size_t(reference.depth);
      const TIEColorTriple pixel = bitmap.GetPixelRGB(x, y);
      const int ours[4] = {pixel.r, pixel.g, pixel.b, mask != nullptr ? mask->GetPixel(x, y) : 255};
      const int theirs[4] = {expected[0], expected[colours == 3 ? 1 : 0], expected[colours == 3 ? 2 : 0],
                             expected[colours]};
      for (int channel = 0; channel < 4; ++channel) {
        if (ours[channel] != theirs[channel]) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(channel) +
                 ": " + std::to_string(ours[channel]) + " vs " + std::to_string(theirs[channel]);
        }
      }
    }
  }
  return {};
}

}  // namespace snaphook::testing
