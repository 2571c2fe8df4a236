#pragma once
// Stand-in codecs and a minimal view for the I/O component's tests. The
// stand-ins are plain procedures (the codec table takes no closures), so they
// report through one global record that each test resets.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/codec_table.h"
#include "imaging/storage/iebitmap.h"
#include "imaging/storage/iemask.h"
#include "imaging/view/ieview.h"
#include "platform/gdi/bitmap.h"

namespace snaphook::testing {

struct CodecLog {
  std::vector<TIOFileTypeId> reads;   // ids whose stand-in reader ran
  std::vector<TIOFileTypeId> writes;  // ids whose stand-in writer ran
  std::vector<TIEPixelLayout> written_layouts;
  std::vector<bool> params_only;
  std::vector<int64_t> data_lengths;
  std::vector<std::string> file_names;
  std::vector<std::thread::id> reader_threads;
  bool writer_saw_mask = false;
  // What the stand-in reader produces.
  int width = 4;
  int height = 2;
  int dpi_x = 72;
  int dpi_y = 72;
  bool make_mask = false;
  bool fail = false;
  int sleep_ms = 0;
};

CodecLog& Log();

// Installs stand-in codecs for the given ids (1..14) and restores the table
// afterwards. The reader reads every byte to the end of the stream (so a
// stream header must put the position back), allocates width x height RGB24,
// reports progress per row and stops when the abort flag is set. The writer
// writes the 8 bytes "PICTURE!" and records the bitmap's layout.
class StandInCodecs {
public:
  explicit StandInCodecs(std::initializer_list<TIOFileTypeId> ids);
  ~StandInCodecs();
  StandInCodecs(const StandInCodecs&) = delete;
  StandInCodecs& operator=(const StandInCodecs&) = delete;

private:
  std::vector<TIOCodecDescriptor> previous_;
};

class TestView : public TIEView {
public:
  TestView() { display_.SetPixelFormat(gdi::pf24bit); }
  gdi::TBitmap* DisplayBitmap() override { return &display_; }
  TIEMask* AlphaMask() override {
    if (!mask_) {
      mask_ = std::make_unique<TIEMask>();
      mask_->Allocate(display_.Width(), display_.Height(), 8);
      mask_->Fill(255);
    }
    return mask_.get();
  }
  void SetAlphaMask(TIEMask* mask) override { mask_.reset(mask); }
  bool HasAlphaMask() const override { return mask_ != nullptr; }
  void RemoveAlphaMask() override { mask_.reset(); }
  void Update() override { ++updates; }

  int updates = 0;

private:
  gdi::TBitmap display_;
  std::unique_ptr<TIEMask> mask_;
};

}  // namespace snaphook::testing
