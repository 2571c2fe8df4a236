// Dispatch by extension and id, the registry, file sniffing and the failure
// rules of the I/O component.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/io/RavadIvIO.h"
#include "io_test_support.h"
#include "platform/toolkit/exceptions.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using testing::Log;
using testing::ScratchDir;
using testing::StandInCodecs;

// Eight signature bytes followed by 16 zero bytes, 24 bytes in all; the tests below use it as
// content that both FindFileFormat and the header-only read accept as PNG.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0');
// The explicit length 22 is required because the literal holds zero bytes from its very first
// byte; without it the string would end at the first zero and be empty. Another 40 zero bytes
// follow, so the content is 62 bytes long.
const std::string kIcon = std::string("\0\0\1\0\1\0" "\x10\x10\0\0\1\0\x20\0" "\x28\0\0\0\x16\0\0\0", 22) +
                          std::string(40, '\0');

// Counts OnFinishWork calls, so a test can check that an operation reached its end, whether it
// succeeded, aborted or threw.
struct Counter {
  int finished = 0;
  void Attach(VUdezaZeDE& io) {
    // The handler captures this, so the Counter must outlive every operation on io; each test
    // declares both in one scope. Attach replaces any handler already set.
    io.OnFinishWork = [this](toolkit::TObject*) { ++finished; };
  }
};

// Twelve ids handed to StandInCodecs in the tests that check what Log() recorded; 9 and 10 are not
// in the list.
constexpr std::initializer_list<TIOFileTypeId> kAllIds = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14};

TEST(LoadFromFile, DoesNothingWithoutNameOrBitmap) {
  StandInCodecs codecs(kAllIds);
  ScratchDir dir;
  const std::string file = dir.WriteFile("a.jpg", "data").string();
  VUdezaZeDE io;
  Counter counter;
  counter.Attach(io);
  // Aborted is set beforehand so that any operation that reset it would show; an empty name leaves
  // it true.
  io.Aborted = true;
  io.LoadFromFile("");
  EXPECT_TRUE(io.Aborted);  // untouched: no operation ran
  // With no attached bitmap the existing file is not read at all: no finish callback and no logged
  // read.
  io.SetAttachedIEBitmap(nullptr);
  io.LoadFromFile(file);
  EXPECT_EQ(counter.finished, 0);
  EXPECT_TRUE(Log().reads.empty());
}

struct Route {
  const char* name;
  TIOFileTypeId id;
};

TEST(LoadFromFile, PicksTheLoaderByExtensionIgnoringCase) {
  // Covers mixed case and every alternate extension per format; note that "win" loads as Targa
  // here although the registry's extension lookup does not know it.
  const Route routes[] = {
      {"PHOTO.JPG", ioftJPEG}, {"a.Jpeg", ioftJPEG}, {"a.jpe", ioftJPEG}, {"a.tif", ioftTIFF},
      {"a.TIFF", ioftTIFF},    {"a.fax", ioftTIFF},  {"a.G3N", ioftTIFF}, {"a.g3f", ioftTIFF},
      {"a.png", ioftPNG},      {"a.gif", ioftGIF},   {"a.pcx", ioftPCX},  {"a.rle", ioftBMP},
      {"a.dib", ioftBMP},      {"a.ico", ioftICO},   {"a.cur", ioftCUR},  {"a.win", ioftTGA},
      {"a.targa", ioftTGA},    {"a.pxm", ioftPNM},   {"a.jp2", ioftJP2},  {"a.j2c", ioftJ2K},
  };
  ScratchDir dir;
  for (const Route& route : routes) {
    // Built inside the loop because the check below expects exactly one logged read for each
    // route.
    StandInCodecs codecs(kAllIds);
    const std::string file = dir.WriteFile(route.name, "some bytes").string();
    VUdezaZeDE io;
    io.LoadFromFile(file);
    ASSERT_EQ(Log().reads.size(), 1u) << route.name;
    EXPECT_EQ(Log().reads[0], route.id) << route.name;
    EXPECT_FALSE(io.Aborted) << route.name;
    EXPECT_EQ(io.Params().FileType, route.id) << route.name;
    EXPECT_EQ(io.Params().FileName, file) << route.name;
    EXPECT_EQ(io.IEBitmap()->Width(), Log().width) << route.name;
  }
}

// No StandInCodecs here, so the PNG has no codec: the load sets Aborted and still calls
// OnFinishWork once.
TEST(LoadFromFile, FormatWithoutCodecSetsAbortedAndFinishes) {
  ScratchDir dir;
  const std::string file = dir.WriteFile("a.png", kPng).string();
  VUdezaZeDE io;
  Counter counter;
  counter.Attach(io);
  io.LoadFromFile(file);
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(counter.finished, 1);
}

// Without StandInCodecs a registry-only extension such as pix still loads without aborting, typed
// as Targa; an extension the registry lacks aborts.
TEST(LoadFromFile, FileNamesOfTheRegistryOnlyReachTheDoNothingReader) {
  ScratchDir dir;
  const std::string file = dir.WriteFile("a.pix", "targa?").string();
  VUdezaZeDE io;
  Counter counter;
  counter.Attach(io);
  io.LoadFromFile(file);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(io.Params().FileType, ioftTGA);
  EXPECT_EQ(counter.finished, 1);
  io.LoadFromFile(dir.WriteFile("a.unknownext", "?").string());
  EXPECT_TRUE(io.Aborted);
}

TEST(SaveToFile, ReadOnlyAndUnknownExtensionsSetAbortedAndWriteNothing) {
  ScratchDir dir;
  // ico, wmf, emf and cur have no WriteProc in the registry and xyz matches no format; in every
  // case no file appears on disk.
  for (const char* name : {"a.ico", "a.wmf", "a.emf", "a.cur", "a.xyz"}) {
    VUdezaZeDE io;
    io.IEBitmap()->Allocate(2, 2, ieplRGB24);
    io.SaveToFile((dir / name).string());
    EXPECT_TRUE(io.Aborted) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  }
}

// Open and create failures are thrown to the caller only after OnFinishWork has run, and they do
// not set Aborted.
TEST(Files, OpenAndCreateErrorsReachTheCallerAfterFinishWork) {
  StandInCodecs codecs(kAllIds);
  ScratchDir dir;
  VUdezaZeDE io;
  Counter counter;
  counter.Attach(io);
  const std::string missing = (dir / "missing.jpg").string();
  try {
    io.LoadFromFile(missing);
    FAIL() << "no exception";
  } catch (const toolkit::EFOpenError& e) {
    // The message is compared whole: the prefix followed by the full path.
    EXPECT_EQ(e.Message(), "Cannot open file " + missing);
  }
  EXPECT_EQ(counter.finished, 1);
  EXPECT_FALSE(io.Aborted);

  io.IEBitmap()->Allocate(2, 2, ieplRGB24);
  // The parent folder does not exist, so creating the file fails.
  const std::string unwritable = (dir / "no-such-folder" / "a.bmp").string();
  EXPECT_THROW(io.SaveToFile(unwritable), toolkit::EFCreateError);
  EXPECT_EQ(counter.finished, 2);
  EXPECT_FALSE(io.Aborted);
}

TEST(ReadParamsFromFile, MissingFileGivesUnknownTypeAndKeepsTheName) {
  ScratchDir dir;
  VUdezaZeDE io;
  Counter counter;
  counter.Attach(io);
  const std::string missing = (dir / "missing.png").string();
  // Unlike LoadFromFile, a missing file throws nothing here; the type becomes unknown, the name is
  // kept and the finish callback still runs once.
  io.ReadParamsFromFile(missing);
  EXPECT_EQ(io.Params().FileType, ioftUnknown);
  EXPECT_EQ(io.Params().FileName, missing);
  EXPECT_EQ(counter.finished, 1);
}

TEST(ReadParamsFromFile, ReadsOnlyTheHeaderOfARecognisedFile) {
  StandInCodecs codecs(kAllIds);
  ScratchDir dir;
  VUdezaZeDE io;
  const std::string png = dir.WriteFile("a.png", kPng).string();
  io.ReadParamsFromFile(png);
  EXPECT_EQ(io.Params().FileType, ioftPNG);
  ASSERT_EQ(Log().params_only.size(), 1u);
  // The reader was called once, with its header-only flag set, so the bitmap keeps width 0 while
  // Params gets the width the reader reported.
  EXPECT_TRUE(Log().params_only[0]);
  EXPECT_EQ(io.IEBitmap()->Width(), 0);  // pixels untouched
  EXPECT_EQ(io.Params().Width, Log().width);

  // The content must agree with the extension.
  io.ReadParamsFromFile(dir.WriteFile("b.jpg", kPng).string());
  EXPECT_EQ(io.Params().FileType, ioftUnknown);
  // A reader that fails leaves the type unknown too.
  Log().fail = true;
  // Log().fail makes the reader fail, which also leaves the type unknown.
  io.ReadParamsFromFile(png);
  EXPECT_EQ(io.Params().FileType, ioftUnknown);
}

// With the extension check on, the name picks cursor or icon for the same bytes, and content that
// disagrees with its extension gives unknown; with the check off only the content counts.
TEST(FindFileFormat, ExtensionCheckDecidesBetweenIconAndCursorAndRejectsDisagreement) {
  ScratchDir dir;
  VUdezaZeDE io;
  const std::string cur = dir.WriteFile("icon.cur", kIcon).string();
  const std::string ico = dir.WriteFile("icon.ico", kIcon).string();
  const std::string png_named_jpg = dir.WriteFile("a.jpg", kPng).string();
  const std::string icon_named_png = dir.WriteFile("icon.png", kIcon).string();
  EXPECT_EQ(io.FindFileFormat(cur, true), ioftCUR);
  EXPECT_EQ(io.FindFileFormat(cur, false), ioftICO);
  EXPECT_EQ(io.FindFileFormat(ico, true), ioftICO);
  EXPECT_EQ(io.FindFileFormat(png_named_jpg, true), ioftUnknown);
  EXPECT_EQ(io.FindFileFormat(png_named_jpg, false), ioftPNG);
  EXPECT_EQ(io.FindFileFormat(icon_named_png, true), ioftUnknown);
  EXPECT_EQ(io.FindFileFormat((dir / "missing.png").string(), false), ioftUnknown);
}

// --- A format registered at run time -----------------------------------------

constexpr TIOFileTypeId kZzqId = 100;
int zzq_reads = 0;
int zzq_writes = 0;
// Starts true so that the check after LoadFromFile shows a full read took place.
bool zzq_params_only = true;

void ReadZzq(toolkit::TStream&, TIEBitmap& bitmap, TIOParamsVals*& params, bool params_only,
             TIOProgressContext&) {
  ++zzq_reads;
  zzq_params_only = params_only;
  // Pixels are allocated only on a full read; Width is set in both cases.
  if (!params_only) bitmap.Allocate(3, 3, ieplRGB24);
  params->Width = 3;
}
void WriteZzq(toolkit::TStream& stream, TIEBitmap&, TIOParamsVals*&, TIOProgressContext&) {
  ++zzq_writes;
  stream.WriteBuffer("ZZQ!", 4);
}
// Reads four bytes from the current position and matches only when all four arrive and equal the
// magic.
bool ProbeZzq(toolkit::TStream& stream) {
  char magic[4] = {};
  return stream.Read(magic, 4) == 4 && std::string(magic, 4) == "ZZQ!";
}

TEST(Registry, FormatRegisteredAtRunTimeIsReadWrittenAndRecognised) {
  // A function-local static initialises once per process, so registration is not repeated if the
  // test body runs again.
  static const bool registered = [] {
    // Extensions are separated by semicolons; the checks below show lookup ignores case and
    // extension indices start at 0.
    RegisterFileFormat({kZzqId, "Test Format", "ZZQ;ZZR", ReadZzq, WriteZzq, ProbeZzq});
    return true;
  }();
  ASSERT_TRUE(registered);
  ASSERT_NE(FindFormatByExtension("zzr"), nullptr);
  EXPECT_EQ(FindFormatByExtension("ZZR")->FileType, kZzqId);
  EXPECT_EQ(FormatExtensionCount(kZzqId), 2);
  EXPECT_EQ(FormatExtension(kZzqId, 1), "ZZR");

  ScratchDir dir;
  VUdezaZeDE io;
  io.IEBitmap()->Allocate(2, 2, ieplRGB24);
  const std::string file = (dir / "out.zzq").string();
  // The .zzq extension routes the save to WriteZzq, which writes exactly the four magic bytes.
  io.SaveToFile(file);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(zzq_writes, 1);
  EXPECT_EQ(ScratchDir::ReadFile(file), "ZZQ!");

  io.LoadFromFile(file);
  EXPECT_EQ(zzq_reads, 1);
  EXPECT_FALSE(zzq_params_only);
  EXPECT_EQ(io.Params().FileType, kZzqId);
  EXPECT_EQ(io.Params().FileName, file);
  EXPECT_EQ(io.IEBitmap()->Width(), 3);

  toolkit::TMemoryStream stream;
  stream.LoadFromFile(file);
  stream.SetPosition(0);
  // Stream sniffing reaches ProbeZzq for the registered format, and a load from the stream leaves
  // FileName empty.
  EXPECT_EQ(io.FindStreamFormat(stream), kZzqId);
  io.LoadFromStream(stream);
  EXPECT_EQ(zzq_reads, 2);
  EXPECT_EQ(io.Params().FileName, "");

  toolkit::TMemoryStream out;
  io.SaveToStreamAs(out, kZzqId);
  EXPECT_EQ(zzq_writes, 2);
  // An id with no registered format sets Aborted.
  io.SaveToStreamAs(out, 555);  // no such format
  EXPECT_TRUE(io.Aborted);
}

TEST(Registry, BuiltinEntriesDescribeTheFourteenFormats) {
  const std::vector<TIOFormatEntry> formats = RegisteredFormats();
  ASSERT_GE(formats.size(), 14u);
  // The first 14 entries carry ids 1 to 14 in order.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(formats[i].FileType, i + 1);
  EXPECT_EQ(FindFormatByType(ioftTIFF)->Extensions, "TIF;TIFF;FAX;G3N;G3F");
  EXPECT_EQ(FindFormatByType(ioftPNM)->Description, "Portable Pixmap, GreyMap, BitMap");
  for (const TIOFileTypeId read_only : {ioftICO, ioftCUR, ioftWMF, ioftEMF})
    EXPECT_EQ(FindFormatByType(read_only)->WriteProc, nullptr) << read_only;
  EXPECT_NE(FindFormatByType(ioftJ2K)->WriteProc, nullptr);
  EXPECT_EQ(FindFormatByExtension("PIX")->FileType, ioftTGA);
  // The extension lookup does not know "win", although LoadFromFile routes such a name to Targa.
  EXPECT_EQ(FindFormatByExtension("win"), nullptr);
  EXPECT_EQ(FindFormatByType(0), nullptr);
  EXPECT_EQ(FormatExtensionCount(ioftTGA), 6);
  // Indices start at 0, so index 6 of six extensions is past the end and gives an empty string.
  EXPECT_EQ(FormatExtension(ioftTGA, 6), "");
  EXPECT_EQ(FormatExtensionCount(999), 0);
}

TEST(ImportMetafile, ZeroSizeDoesNothingAndAFileThatIsNoMetafileAborts) {
  ScratchDir dir;
  VUdezaZeDE io;
  Counter counter;
  counter.Attach(io);
  const std::string file = dir.WriteFile("a.emf", "metafile").string();
  // A zero size does nothing, leaves Aborted false and still calls OnFinishWork once; loading the
  // same non-metafile content by name aborts.
  io.ImportMetafile(file, 0, 100);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(counter.finished, 1);
  io.LoadFromFile(file);
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(counter.finished, 2);
}

TEST(DoPreviews, AnswersWhatTheHandlerDecides) {
  VUdezaZeDE io;
  // Without a handler the answer is false; with one it is whatever the handler stores in handled.
  EXPECT_FALSE(io.DoPreviews(0));
  io.OnDoPreviews = [](toolkit::TObject*, bool& handled) { handled = true; };
  EXPECT_TRUE(io.DoPreviews(0));
}

}  // namespace
}  // namespace snaphook
