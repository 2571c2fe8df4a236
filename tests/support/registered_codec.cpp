/*
 * Shared gtest checks for codecs that come in through the format registry. The first looks up the
 * registry entry by id and by extension and sniffs each fixture's format from its content. The
 * second decodes every file in a folder through ComponentDecoder and expects each to abort. The
 * third loads one file twice through a VUdezaZeDE component, under a pixel budget one short of its
 * size and then equal to it. Each reports failures through gtest instead of returning a result.
 */
#include "tests/support/registered_codec.h"

#include <gtest/gtest.h>

#include "imaging/io/RavadIvIO.h"
#include "imaging/io/codec_table.h"
#include "imaging/io/content_sniffing.h"
#include "imaging/io/format_registry.h"
#include "imaging/storage/iebitmap.h"
#include "tests/support/codec_harness.h"

namespace snaphook::testing {

namespace fs = std::filesystem;

void ExpectRegisteredAndRecognised(TIOFileTypeId id, const std::string& extensions, const std::string& extension,
                                   const std::vector<fs::path>& files) {
  const TIOFormatEntry* entry = FindFormatByType(id);
  // ASSERT returns from the function when no entry exists, so the dereferences of entry below
  // never see null.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Extensions, extensions);
  EXPECT_NE(entry->WriteProc, nullptr);
  // Comparing pointers requires the extension lookup to land on the very entry found by id.
  EXPECT_EQ(FindFormatByExtension(extension), entry);
  EXPECT_TRUE(CanRead(id));
  EXPECT_TRUE(CanWrite(id));
  for (const fs::path& file : files) {
    auto stream = StreamOf(ReadBytes(file));
    EXPECT_EQ(FindStreamFormat(*stream), id) << file;
    // Sniffing has to leave the stream at position 0, where it started.
    EXPECT_EQ(stream->Position(), 0) << file;
  }
}

void ExpectEveryFileAborts(const fs::path& folder, TIOFileTypeId id) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_TRUE(ComponentDecoder(id)(*StreamOf(ReadBytes(entry.path()))).aborted);
    ++files;
  }
  // Stops an empty or wrong folder from passing with no files checked.
  EXPECT_GT(files, 0) << folder;
}

void ExpectPixelBudgetHonoured(const fs::path& file, int width, int height) {
  TIEBitmap bitmap;
  VUdezaZeDE io;
  io.SetAttachedIEBitmap(&bitmap);
  // Widened to 64 bits before multiplying; e.g. 227 x 149 gives 33823, so the first budget is
  // 33822.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  io.PixelBudget = pixels - 1;
  io.LoadFromFile(file.string());
  EXPECT_TRUE(io.Aborted);
  io.PixelBudget = pixels;
  io.LoadFromFile(file.string());
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(bitmap.Width(), width);
  EXPECT_EQ(bitmap.Height(), height);
}

}  // namespace snaphook::testing
