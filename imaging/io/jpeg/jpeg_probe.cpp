/*
 * Searches for the JPEG start-of-image bytes with a single read of up to 102 bytes. Offsets 0 to
 * 99 from the current position are tried, and each needs the two bytes after it. PositionKeeper
 * puts the stream back on every return and also when the read throws.
 */
#include "imaging/io/jpeg/jpeg_probe.h"

#include <array>

namespace snaphook {
namespace {

constexpr int kSearchedOffsets = 100;
constexpr std::array<uint8_t, 3> kStartOfImage = {0xFF, 0xD8, 0xFF};

// Puts the stream back where it was, also when a read raises.
class PositionKeeper {
public:
  explicit PositionKeeper(toolkit::TStream& stream) : stream_(stream), start_(stream.Position()) {}
  ~PositionKeeper() { stream_.SetPosition(start_); }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;
  int64_t Start() const { return start_; }

private:
  toolkit::TStream& stream_;
  int64_t start_;
};

}  // namespace

int64_t JpegFindStart(toolkit::TStream& stream) {
  PositionKeeper keeper(stream);
  // 100 offsets plus 3 - 1 bytes, so a match at offset 99 still fits in the window.
  std::array<uint8_t, kSearchedOffsets + kStartOfImage.size() - 1> window{};
  const int64_t count = stream.Read(window.data(), static_cast<int64_t>(window.size()));
  // A read that returns fewer than 3 bytes tests no offset and gives -1.
  for (int64_t offset = 0; offset + static_cast<int64_t>(kStartOfImage.size()) <= count &&
                           offset < kSearchedOffsets;
       ++offset) {
    if (window[offset] == kStartOfImage[0] && window[offset + 1] == kStartOfImage[1] &&
        window[offset + 2] == kStartOfImage[2]) {
      // The result is absolute: for example, a start position of 500 and a match at offset 4 give
      // 504.
      return keeper.Start() + offset;
    }
  }
  return -1;
}

bool JpegProbe(toolkit::TStream& stream) { return JpegFindStart(stream) >= 0; }

}  // namespace snaphook
