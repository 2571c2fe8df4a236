/*
 * Gives each file type id from 0 to 14 a reader and a writer. Each one is a plain function pointer
 * built from a template, so it carries its id without a closure, and each call is recorded in the
 * one global CodecLog, whose settings decide what the call produces. StandInCodecs resets that
 * log, swaps these procedures into the codec table for the chosen ids, and puts the saved
 * descriptors back when it is destroyed.
 */
#include "io_test_support.h"

#include <array>
#include <chrono>
#include <utility>

namespace snaphook::testing {

// Created on first use and shared by every thread. It keeps its contents across tests until a
// StandInCodecs constructor resets it.
CodecLog& Log() {
  static CodecLog log;
  return log;
}

namespace {

// The call is logged before anything else, so failed and params-only reads are recorded too. The
// stream is read to its end before Params is filled. Log().fail aborts after Params is set but
// before any allocation.
void ReadAs(TIOFileTypeId id, TIOCodecReadCall& call) {
  CodecLog& log = Log();
  log.reads.push_back(id);
  log.params_only.push_back(call.ParamsOnly);
  log.data_lengths.push_back(call.DataLength);
  log.file_names.push_back(call.FileName);
  log.reader_threads.push_back(std::this_thread::get_id());
  if (log.sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(log.sleep_ms));
  uint8_t sink[256];
  while (call.Stream.Read(sink, sizeof sink) > 0) {
  }
  call.Params->Width = log.width;
  call.Params->Height = log.height;
  call.Params->DpiX = log.dpi_x;
  call.Params->DpiY = log.dpi_y;
  if (log.fail) {
    call.Progress.Abort();
    return;
  }
  if (call.ParamsOnly) return;
  call.Bitmap.Allocate(log.width, log.height, ieplRGB24);
  // This spreads 100% over the rows: with a height of 3, each Advance adds 33.33.
  call.Progress.PercentPerUnit = 100.0 / log.height;
  for (int y = 0; y < log.height && !call.Progress.Aborted(); ++y) {
    uint8_t* row = call.Bitmap.RowPointer(y);
    for (int x = 0; x < 3 * log.width; ++x) row[x] = static_cast<uint8_t>(10 * y + x);
    call.Progress.Advance();
  }
  if (log.make_mask && !call.NoAlphaMask) {
    // Reuses a mask the caller supplied, or else hands a new one back through call.Mask.
    if (!call.Mask) call.Mask = new TIEMask();
    call.Mask->Allocate(log.width, log.height, 8);
    call.Mask->Fill(255);
    call.Mask->SetPixel(0, 0, 0);
  }
}

void WriteAs(TIOFileTypeId id, TIOCodecWriteCall& call) {
  CodecLog& log = Log();
  log.writes.push_back(id);
  log.written_layouts.push_back(call.Bitmap.PixelLayout());
  // This is overwritten rather than appended, so it reflects only the latest write.
  log.writer_saw_mask = call.Mask != nullptr;
  call.Stream.WriteBuffer("PICTURE!", 8);
  if (log.fail) call.Progress.Abort();
}

// Binding the id as a template argument turns it into a distinct plain function, which is all the
// codec table accepts.
template <TIOFileTypeId Id>
void ReaderOf(TIOCodecReadCall& call) {
  ReadAs(Id, call);
}
template <TIOFileTypeId Id>
void WriterOf(TIOCodecWriteCall& call) {
  WriteAs(Id, call);
}

template <size_t... Ids>
constexpr auto ReaderTable(std::index_sequence<Ids...>) {
  return std::array<TIOCodecReader, sizeof...(Ids)>{&ReaderOf<static_cast<TIOFileTypeId>(Ids)>...};
}
template <size_t... Ids>
constexpr auto WriterTable(std::index_sequence<Ids...>) {
  return std::array<TIOCodecWriter, sizeof...(Ids)>{&WriterOf<static_cast<TIOFileTypeId>(Ids)>...};
}
// The tables are indexed by the id's value, so ids must lie below 15.
constexpr auto kReaders = ReaderTable(std::make_index_sequence<15>());
constexpr auto kWriters = WriterTable(std::make_index_sequence<15>());

}  // namespace

StandInCodecs::StandInCodecs(std::initializer_list<TIOFileTypeId> ids) {
  Log() = CodecLog();
  for (const TIOFileTypeId id : ids) {
    TIOCodecDescriptor codec = CodecFor(id);
    codec.Reader = kReaders[static_cast<size_t>(id)];
    codec.Writer = kWriters[static_cast<size_t>(id)];
    // Each displaced descriptor is saved in order, so the destructor can restore it.
    previous_.push_back(ReplaceCodec(codec));
  }
}

StandInCodecs::~StandInCodecs() {
  for (const TIOCodecDescriptor& codec : previous_) ReplaceCodec(codec);
}

}  // namespace snaphook::testing
