/*
 * Tests TIOParamsVals, the per-image set of read and write parameters. The tests cover defaults
 * from construction and SetDefaults, the partial resets ResetInfo and ResetExif, Assign, the
 * colour map, the indexed Exif arrays, and the per-set copies of the four global LZW procedure
 * slots. NumericFields, StringFields and ColorFields list fields with their defaults, so
 * ChangeEverything can move every listed field and ExpectAllDefaults can check them all in one
 * loop. Fields left out of these tables are not checked by those loops. IOParamsTest empties the
 * global slots around each test, because a set copies the slots when it is reset. FakeOwner
 * supplies the optional bitmap size and view resolution that a set reads.
 */
#include "imaging/io/params/ioparams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/storage/iebitmap.h"

namespace snaphook {
namespace {

// ---------------------------------------------------------------------------
// Field tables: every numeric, string and colour field with its default and a
// different value, so that one loop can check defaults, resets and copies.

struct NumericField {
  // get and set convert through double, so one table can hold int, bool, enum and floating fields.
  // other_value must differ from default_value, or a failed reset would go unnoticed.
  const char* name;
  std::function<double(const TIOParamsVals&)> get;
  std::function<void(TIOParamsVals&, double)> set;
  double default_value;
  double other_value;
};

// Floating fields take the value unchanged. Integral, bool and enum fields go through int64_t,
// which drops any fraction; bool becomes true for any nonzero value.
template <typename T>
T FromDouble(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else {
    return static_cast<T>(static_cast<int64_t>(value));
  }
}

// #field gives the name used in failure messages, and decltype(p.field) picks the conversion for
// that field's type.
#define NUMERIC(field, default_value, other_value)                                       \
  NumericField {                                                                        \
    #field, [](const TIOParamsVals& p) { return static_cast<double>(p.field); },         \
        [](TIOParamsVals& p, double v) { p.field = FromDouble<decltype(p.field)>(v); }, \
        default_value, other_value                                                     \
  }

// The table is built once on first use and shared by all tests.
const std::vector<NumericField>& NumericFields() {
  static const std::vector<NumericField> fields = {
      NUMERIC(BitsPerSample, 8, 16),
      NUMERIC(SamplesPerPixel, 3, 1),
      NUMERIC(FileType, 0, ioftPNG),
      NUMERIC(TiffCompression, itcNone, itcLzw),
      NUMERIC(TiffPageIndex, 0, 2),
      NUMERIC(TiffPhotometric, itpRGB, itpPalette),
      NUMERIC(TiffPlanarConfig, 1, 2),
      NUMERIC(TiffXPosition, 0, 11),
      NUMERIC(TiffYPosition, 0, 12),
      NUMERIC(TiffPageNumber, 0, 3),
      NUMERIC(TiffPageTotal, 0, 9),
      NUMERIC(TiffOrientation, 1, 6),
      NUMERIC(TiffAutoOrient, true, false),
      NUMERIC(TiffPageCount, 0, 4),
      NUMERIC(GifFrameIndex, 0, 1),
      NUMERIC(GifFrameLeft, 0, 5),
      NUMERIC(GifFrameTop, 0, 6),
      NUMERIC(GifDelay, 0, 25),
      NUMERIC(GifTransparent, false, true),
      NUMERIC(GifInterlaced, false, true),
      NUMERIC(GifScreenWidth, 0, 320),
      NUMERIC(GifScreenHeight, 0, 240),
      NUMERIC(GifAspect, 0, 49),
      NUMERIC(GifFrameCount, 0, 7),
      NUMERIC(JpegColorSpace, ijcYCbCr, ijcCMYK),
      NUMERIC(JpegQuality, 50, 90),
      NUMERIC(JpegDctMethod, ijdIntSlow, ijdFloat),
      NUMERIC(JpegOptimizeCoding, false, true),
      NUMERIC(JpegSmoothing, 0, 10),
      NUMERIC(JpegProgressive, false, true),
      NUMERIC(JpegScale, ijsFull, ijsAuto),
      NUMERIC(JpegScaleDenom, 1, 4),
      NUMERIC(JpegSourceWidth, 0, 640),
      NUMERIC(JpegSourceHeight, 0, 480),
      NUMERIC(J2kColorSpace, 1, 0),
      NUMERIC(J2kRate, 1.0, 0.25),
      NUMERIC(J2kProgression, 0, 1),
      NUMERIC(PcxVersion, 5, 3),
      NUMERIC(PcxRle, true, false),
      NUMERIC(BmpHeaderKind, ibhWin3, ibhOS2v2),
      NUMERIC(BmpCompression, 0, 1),
      NUMERIC(IcoIndex, 0, 2),
      NUMERIC(CurIndex, 0, 1),
      NUMERIC(CurHotSpotX, 0, 15),
      NUMERIC(CurHotSpotY, 0, 16),
      NUMERIC(PngInterlaced, false, true),
      NUMERIC(PngFilter, 0, 3),
      NUMERIC(PngCompressionLevel, 5, 9),
      NUMERIC(WebpQuality, 75, 40),
      NUMERIC(WebpLossless, false, true),
      NUMERIC(WebpMethod, 4, 6),
      NUMERIC(AvifQuality, 60, 90),
      NUMERIC(AvifSpeed, 6, 2),
      NUMERIC(AvifDepth, 8, 12),
      NUMERIC(TgaXOrigin, 0, 21),
      NUMERIC(TgaYOrigin, 0, 22),
      NUMERIC(TgaRle, true, false),
      NUMERIC(TgaAspectRatio, 1.0, 1.5),
      NUMERIC(TgaGamma, 2.2, 1.8),
      NUMERIC(TgaGrayscale, false, true),
      NUMERIC(ExifHasData, false, true),
      NUMERIC(ExifOrientation, 0, 8),
      NUMERIC(ExifXResolution, 0, 72.5),
      NUMERIC(ExifYResolution, 0, 96.5),
      NUMERIC(ExifResolutionUnit, 0, 3),
      NUMERIC(ExifExposureTime, 0, 0.008),
      NUMERIC(ExifFlash, 0, 16),
      NUMERIC(ExifFocalLength, 0, 35),
      NUMERIC(ExifPixelXDimension, 0, 4000),
      NUMERIC(ExifSceneType, 0, 1),
  };
  return fields;
}

// ResetInfo must empty the strings whose cleared_by_reset_info is true. It must leave the others,
// such as FileName and GifSignature, unchanged.
struct StringField {
  const char* name;
  std::string TIOParamsVals::*member;
  const char* default_value;
  bool cleared_by_reset_info;
};

#define STRING(field, default_value, cleared) \
  StringField { #field, &TIOParamsVals::field, default_value, cleared }

const std::vector<StringField>& StringFields() {
  static const std::vector<StringField> fields = {
      STRING(FileName, "", false),
      STRING(TiffDocumentName, "", true),
      STRING(TiffImageDescription, "", true),
      STRING(TiffPageName, "", true),
      STRING(GifSignature, "GIF89a", false),
      STRING(TgaImageId, "", true),
      STRING(TgaAuthorName, "", true),
      STRING(TgaJobName, "", true),
      STRING(ExifMake, "", true),
      STRING(ExifDateTimeOriginal, "", true),
      STRING(ExifUserComment, "", true),
      STRING(ExifUserCommentCode, "", true),
  };
  return fields;
}

// Colour fields have no second value: ChangeEverything sets every one of them to the same colour
// (10, 20, 30).
struct ColorField {
  const char* name;
  TIEColorTriple TIOParamsVals::*member;
  TIEColorTriple default_value;
};

const std::vector<ColorField>& ColorFields() {
  static const std::vector<ColorField> fields = {
      {"GifTransparentColor", &TIOParamsVals::GifTransparentColor, kIOBlack},
      {"GifBackgroundColor", &TIOParamsVals::GifBackgroundColor, kIOBlack},
      {"IcoBackgroundColor", &TIOParamsVals::IcoBackgroundColor, kIOWhite},
      {"CurBackgroundColor", &TIOParamsVals::CurBackgroundColor, kIOWhite},
      {"PngBackgroundColor", &TIOParamsVals::PngBackgroundColor, kIOBlack},
      {"TgaKeyColor", &TIOParamsVals::TgaKeyColor, kIOBlack},
  };
  return fields;
}

// Every table field (and one of each owned list and array) moved off its default.
void ChangeEverything(TIOParamsVals& p) {
  for (const auto& f : NumericFields()) f.set(p, f.other_value);
  for (const auto& f : StringFields()) p.*f.member = std::string("changed ") + f.name;
  for (const auto& f : ColorFields()) p.*f.member = CreateRGB(10, 20, 30);
  p.GifComments.Add("gif comment");
  p.PnmComments.Add("pnm comment");
  const uint8_t marker[] = {'J', 'F', 'I', 'F', 0};
  p.JpegMarkers.AddMarker(0xE0, marker, sizeof marker);
  const char keyword[] = "harbour";
  p.IptcInfo.AddItem(2, 25, sizeof keyword - 1, keyword);
  p.SetExifWhitePoint(1, 0.329);
  p.SetExifISOSpeedRatings(0, 200);
  p.TgaDateTime = 1.0;
}

// Width, Height, DpiX, DpiY and the JPEG warning fields are left out, because SetDefaults handles
// them apart from the rest.
void ExpectAllDefaults(const TIOParamsVals& p) {
  for (const auto& f : NumericFields()) {
    EXPECT_DOUBLE_EQ(f.get(p), f.default_value) << f.name;
  }
  for (const auto& f : StringFields()) EXPECT_EQ(p.*f.member, f.default_value) << f.name;
  for (const auto& f : ColorFields()) EXPECT_EQ(p.*f.member, f.default_value) << f.name;
  EXPECT_EQ(p.ColorMap(), nullptr);
  EXPECT_EQ(p.ColorMapCount(), 0);
  EXPECT_EQ(p.GifComments.Count(), 0);
  EXPECT_EQ(p.PnmComments.Count(), 0);
  EXPECT_EQ(p.JpegMarkers.Count(), 0);
  EXPECT_EQ(p.IptcInfo.Count(), 0);
  EXPECT_FALSE(p.IptcInfo.Modified());
  EXPECT_EQ(p.ExifThumbnail, nullptr);
  EXPECT_EQ(p.ExifWhitePoint(1), 0);
  EXPECT_EQ(p.ExifISOSpeedRatings(0), 0);
}

// Each pixel holds value + x + y, so reading one pixel after a copy shows the pixel data travelled
// with it. Example: value 10 at x = 3, y = 2 gives 15.
void FillThumbnail(TIEBitmap& bitmap, int width, int height, uint8_t value) {
  bitmap.Allocate(width, height, ieplGray8);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.RowPointer(y);
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(value + x + y);
  }
}

// ---------------------------------------------------------------------------
// LZW slot stand-ins: distinct functions whose addresses tell them apart.

void GifDecodeA(toolkit::TStream&, int, int, bool, uint8_t*) {}
// These bodies are empty; the tests only compare addresses, and the A and B functions are told
// apart that way.
void GifDecodeB(toolkit::TStream&, int, int, bool, uint8_t*) {}
void GifEncodeA(toolkit::TStream&, int, int, bool, const uint8_t*, int) {}
uint8_t* TiffDecodeA(const uint8_t*, int64_t, int, TTiffLzwDecodeState*&) { return nullptr; }
void TiffEncodeA(const uint8_t*, int, toolkit::TStream&, TTiffLzwEncodeState*&) {}

// Keeps the global slots as the test found them.
class IOParamsTest : public ::testing::Test {
protected:
  // The slots are emptied both before and after each test, so slots installed in one test never
  // reach a set built in another.
  void SetUp() override { ClearSlots(); }
  void TearDown() override { ClearSlots(); }
  static void ClearSlots() {
    GifLzwDecodeProc = nullptr;
    GifLzwEncodeProc = nullptr;
    TiffLzwDecodeProc = nullptr;
    TiffLzwEncodeProc = nullptr;
  }
  static void InstallSlots() {
    GifLzwDecodeProc = GifDecodeA;
    GifLzwEncodeProc = GifEncodeA;
    TiffLzwDecodeProc = TiffDecodeA;
    TiffLzwEncodeProc = TiffEncodeA;
  }
};

// nullopt means nothing is attached. In that case SetDefaults leaves the matching pair
// (Width/Height or DpiX/DpiY) at whatever it already held.
class FakeOwner : public TIOParamsOwner {
public:
  std::optional<Extent> bitmap_size;
  std::optional<Extent> view_dpi;
  std::optional<Extent> AttachedBitmapSize() const override { return bitmap_size; }
  std::optional<Extent> AttachedViewDpi() const override { return view_dpi; }
};

// ---------------------------------------------------------------------------
// Defaults

TEST_F(IOParamsTest, NewSetWithoutOwnerHasTheDocumentedDefaults) {
  TIOParamsVals p;
  EXPECT_EQ(p.OwnerIO(), nullptr);
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.Height, 0);
  EXPECT_EQ(p.DpiX, 0);
  EXPECT_EQ(p.DpiY, 0);
  EXPECT_EQ(p.JpegWarningCount, 0);
  EXPECT_EQ(p.JpegWarningCode, 0);
  ExpectAllDefaults(p);
}

// ChangeEverything, an allocated colour map and a thumbnail move every group off its default.
// SetDefaults must undo all of these, yet keep the warning count and code.
TEST_F(IOParamsTest, SetDefaultsRestoresEveryGroupButKeepsJpegWarnings) {
  TIOParamsVals p;
  ChangeEverything(p);
  p.AllocateColorMap(16);
  p.ExifThumbnail = std::make_unique<TIEBitmap>();
  p.JpegWarningCount = 3;
  p.JpegWarningCode = 118;

  p.SetDefaults();

  ExpectAllDefaults(p);
  EXPECT_EQ(p.JpegWarningCount, 3);
  EXPECT_EQ(p.JpegWarningCode, 118);
}

// Each extent applies on its own: a missing one keeps the earlier 11..14 values instead of zeroing
// them.
TEST_F(IOParamsTest, SizeAndResolutionComeFromTheOwnersAttachmentsOnly) {
  struct Case {
    const char* name;
    std::optional<TIOParamsOwner::Extent> bitmap_size;
    std::optional<TIOParamsOwner::Extent> view_dpi;
    int32_t width, height, dpi_x, dpi_y;  // expected after SetDefaults
  };
  // Before SetDefaults the fields hold 11, 12, 13, 14.
  const Case cases[] = {
      {"nothing attached", std::nullopt, std::nullopt, 11, 12, 13, 14},
      {"bitmap only", TIOParamsOwner::Extent{640, 480}, std::nullopt, 640, 480, 13, 14},
      {"view only", std::nullopt, TIOParamsOwner::Extent{96, 120}, 11, 12, 96, 120},
      {"bitmap and view", TIOParamsOwner::Extent{1, 2}, TIOParamsOwner::Extent{300, 150}, 1, 2,
       300, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOwner owner;
    TIOParamsVals p(&owner);
    EXPECT_EQ(p.OwnerIO(), &owner);
    p.Width = 11;
    p.Height = 12;
    p.DpiX = 13;
    p.DpiY = 14;
    owner.bitmap_size = c.bitmap_size;
    owner.view_dpi = c.view_dpi;
    p.SetDefaults();
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Height, c.height);
    EXPECT_EQ(p.DpiX, c.dpi_x);
    EXPECT_EQ(p.DpiY, c.dpi_y);
  }
}

// A set built with an owner takes the owner's attachments at construction, just as SetDefaults
// does.
TEST_F(IOParamsTest, ConstructorTakesTheOwnersAttachments) {
  FakeOwner owner;
  owner.bitmap_size = TIOParamsOwner::Extent{800, 600};
  owner.view_dpi = TIOParamsOwner::Extent{72, 72};
  const TIOParamsVals p(&owner);
  EXPECT_EQ(p.Width, 800);
  EXPECT_EQ(p.Height, 600);
  EXPECT_EQ(p.DpiX, 72);
  EXPECT_EQ(p.DpiY, 72);
}

// Sets TZ for one scope and restores the previous value.
class ScopedTimeZone {
public:
  // tzset runs after setenv so the C library's local-time conversions see the new zone. The
  // destructor restores the previous TZ, or unsets it if there was none.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

private:
  std::optional<std::string> previous_;
};

// TgaDateTime is compared as a day count: Unix seconds / 86400, plus 25569, plus the zone's offset
// in days. Example: "XXX-5" adds 5 / 24, about 0.2083 day. The two readings bracket the
// construction. One second of slack on each side covers rounding.
TEST_F(IOParamsTest, TargaDateIsTheLocalTimeWhenDefaultsAreSet) {
  // POSIX zone "XXX-5" is five hours ahead of UTC.
  const struct {
    const char* zone;
    double offset_days;
  } zones[] = {{"UTC0", 0.0}, {"XXX-5", 5.0 / 24}};
  for (const auto& zone : zones) {
    SCOPED_TRACE(zone.zone);
    ScopedTimeZone scoped(zone.zone);
    const double before = std::time(nullptr) / 86400.0 + 25569 + zone.offset_days;
    TIOParamsVals p;
    const double after = std::time(nullptr) / 86400.0 + 25569 + zone.offset_days;
    const double second = 1.0 / 86400;
    EXPECT_GE(p.TgaDateTime, before - second);
    EXPECT_LE(p.TgaDateTime, after + second);
  }
}

// ---------------------------------------------------------------------------
// LZW slot copies

TEST_F(IOParamsTest, LzwCopiesAreTakenFromTheGlobalSlotsAtResetTime) {
  // SetUp emptied the slots, so this set copied null for all four.
  TIOParamsVals early;  // made while the slots were empty
  EXPECT_EQ(early.GifLzwDecoder, nullptr);
  EXPECT_EQ(early.GifLzwEncoder, nullptr);
  EXPECT_EQ(early.TiffLzwDecoder, nullptr);
  EXPECT_EQ(early.TiffLzwEncoder, nullptr);

  InstallSlots();
  TIOParamsVals late;
  EXPECT_EQ(late.GifLzwDecoder, &GifDecodeA);
  EXPECT_EQ(late.GifLzwEncoder, &GifEncodeA);
  EXPECT_EQ(late.TiffLzwDecoder, &TiffDecodeA);
  EXPECT_EQ(late.TiffLzwEncoder, &TiffEncodeA);

  // Later changes of a slot reach a set only through its next reset.
  GifLzwDecodeProc = GifDecodeB;
  EXPECT_EQ(late.GifLzwDecoder, &GifDecodeA);
  // ResetInfo does not read the globals again. Only SetDefaults picks up GifDecodeB.
  late.ResetInfo();
  EXPECT_EQ(late.GifLzwDecoder, &GifDecodeA);
  late.SetDefaults();
  EXPECT_EQ(late.GifLzwDecoder, &GifDecodeB);
}

// Each Active method returns the set's own copy when it is non-null, and otherwise reads the
// current global slot at call time.
TEST_F(IOParamsTest, ActiveLzwRoutinePrefersTheCopyAndFallsBackToTheSlot) {
  TIOParamsVals p;  // nil copies
  EXPECT_EQ(p.ActiveGifLzwDecoder(), nullptr);
  EXPECT_EQ(p.ActiveTiffLzwEncoder(), nullptr);

  InstallSlots();  // installed after the set exists: the fallback finds them
  EXPECT_EQ(p.ActiveGifLzwDecoder(), &GifDecodeA);
  EXPECT_EQ(p.ActiveGifLzwEncoder(), &GifEncodeA);
  EXPECT_EQ(p.ActiveTiffLzwDecoder(), &TiffDecodeA);
  EXPECT_EQ(p.ActiveTiffLzwEncoder(), &TiffEncodeA);

  p.GifLzwDecoder = GifDecodeB;
  EXPECT_EQ(p.ActiveGifLzwDecoder(), &GifDecodeB);
}

// ---------------------------------------------------------------------------
// ResetInfo and ResetExif

TEST_F(IOParamsTest, ResetInfoClearsDescriptionsAndKeepsSettingsAndResults) {
  // After ResetInfo, numeric fields whose names start with "Exif" return to their defaults and
  // every other numeric field keeps other_value. Strings follow cleared_by_reset_info. The lists,
  // the thumbnail and the Exif arrays are emptied. Width, the colour map and TgaDateTime stay as
  // they were.
  TIOParamsVals p;
  ChangeEverything(p);
  p.Width = 320;
  p.AllocateColorMap(4)[3] = CreateRGB(1, 2, 3);
  p.ExifThumbnail = std::make_unique<TIEBitmap>();

  p.ResetInfo();

  for (const auto& f : NumericFields()) {
    // rfind with position 0 only matches at the start, so this is a starts-with test.
    const bool exif = std::string(f.name).rfind("Exif", 0) == 0;
    EXPECT_DOUBLE_EQ(f.get(p), exif ? f.default_value : f.other_value) << f.name;
  }
  for (const auto& f : StringFields()) {
    if (f.cleared_by_reset_info) {
      EXPECT_EQ(p.*f.member, "") << f.name;
    } else {
      EXPECT_EQ(p.*f.member, std::string("changed ") + f.name) << f.name;
    }
  }
  EXPECT_EQ(p.Width, 320);
  ASSERT_EQ(p.ColorMapCount(), 4);
  EXPECT_EQ(p.ColorMap()[3], CreateRGB(1, 2, 3));
  EXPECT_EQ(p.TgaDateTime, 1.0);
  EXPECT_EQ(p.JpegMarkers.Count(), 0);
  EXPECT_EQ(p.IptcInfo.Count(), 0);
  EXPECT_FALSE(p.IptcInfo.Modified());
  EXPECT_EQ(p.GifComments.Count(), 0);
  EXPECT_EQ(p.PnmComments.Count(), 0);
  EXPECT_EQ(p.ExifThumbnail, nullptr);
  EXPECT_EQ(p.ExifWhitePoint(1), 0);
  EXPECT_EQ(p.ExifISOSpeedRatings(0), 0);
}

TEST_F(IOParamsTest, ResetExifTouchesOnlyTheExifBlock) {
  TIOParamsVals p;
  ChangeEverything(p);
  p.ExifThumbnail = std::make_unique<TIEBitmap>();
  // Element i is set to i + 1, so element 5 is nonzero before the reset and must read 0 after it.
  for (int i = 0; i < TIOExifParams::kReferenceBlackWhiteCount; ++i) {
    p.SetExifReferenceBlackWhite(i, i + 1);
  }

  p.ResetExif();

  EXPECT_EQ(p.ExifThumbnail, nullptr);
  EXPECT_FALSE(p.ExifHasData);
  EXPECT_EQ(p.ExifMake, "");
  EXPECT_EQ(p.ExifReferenceBlackWhite(5), 0);
  // Values outside the Exif block keep what ChangeEverything gave them.
  EXPECT_EQ(p.TiffDocumentName, "changed TiffDocumentName");
  EXPECT_EQ(p.JpegMarkers.Count(), 1);
  EXPECT_EQ(p.IptcInfo.Count(), 1);
  EXPECT_EQ(p.GifComments.Count(), 1);
}

// ---------------------------------------------------------------------------
// Assign

TEST_F(IOParamsTest, AssignCopiesEveryFieldExceptOwnerAndJpegWarnings) {
  // The slots are installed only while the source is built, then emptied before the target is
  // built. So any non-null procedure copy in the target can only have come from Assign.
  // GifLzwDecoder is changed to B to show that the field itself is copied.
  InstallSlots();
  FakeOwner source_owner;
  TIOParamsVals source(&source_owner);
  ChangeEverything(source);
  source.Width = 1024;
  source.Height = 768;
  source.DpiX = 300;
  source.DpiY = 200;
  source.JpegWarningCount = 2;
  source.JpegWarningCode = 97;
  source.TgaDateTime = 44000.5;
  source.GifLzwDecoder = GifDecodeB;

  ClearSlots();
  TIOParamsVals target;
  target.Assign(&source);

  for (const auto& f : NumericFields()) {
    EXPECT_DOUBLE_EQ(f.get(target), f.other_value) << f.name;
  }
  for (const auto& f : StringFields()) EXPECT_EQ(target.*f.member, source.*f.member) << f.name;
  for (const auto& f : ColorFields()) EXPECT_EQ(target.*f.member, CreateRGB(10, 20, 30)) << f.name;
  EXPECT_EQ(target.Width, 1024);
  EXPECT_EQ(target.Height, 768);
  EXPECT_EQ(target.DpiX, 300);
  EXPECT_EQ(target.DpiY, 200);
  EXPECT_EQ(target.TgaDateTime, 44000.5);
  EXPECT_EQ(target.ExifWhitePoint(1), 0.329);
  EXPECT_EQ(target.ExifISOSpeedRatings(0), 200);
  EXPECT_EQ(target.GifComments.Lines(), source.GifComments.Lines());
  EXPECT_EQ(target.PnmComments.Lines(), source.PnmComments.Lines());
  ASSERT_EQ(target.JpegMarkers.Count(), 1);
  EXPECT_EQ(target.JpegMarkers.MarkerType(0), 0xE0);
  EXPECT_EQ(target.JpegMarkers.MarkerLength(0), 5);
  ASSERT_EQ(target.IptcInfo.Count(), 1);
  EXPECT_EQ(target.IptcInfo.DatasetNumber(0), 25);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.IptcInfo.ItemData(0)),
                        target.IptcInfo.ItemLength(0)),
            "harbour");
  // Procedure slots are copied as they are, not re-read from the globals.
  EXPECT_EQ(target.GifLzwDecoder, &GifDecodeB);
  EXPECT_EQ(target.TiffLzwEncoder, &TiffEncodeA);
  // Not copied.
  EXPECT_EQ(target.OwnerIO(), nullptr);
  EXPECT_EQ(target.JpegWarningCount, 0);
  EXPECT_EQ(target.JpegWarningCode, 0);
}

// source is destroyed at the end of the inner scope. The checks that follow show the target's map
// is its own storage: writing source entry 0 left target entry 0 at (0, 0, 0). The target's
// 256-entry map is dropped for the source's 16 entries.
TEST_F(IOParamsTest, AssignedColorMapIsAnIndependentCopy) {
  TIOParamsVals target;
  {
    TIOParamsVals source;
    TIEColorTriple* entries = source.AllocateColorMap(16);
    for (int i = 0; i < 16; ++i) entries[i] = CreateRGB(i, 2 * i, 3 * i);
    target.AllocateColorMap(256);  // replaced, not merged
    target.Assign(&source);
    ASSERT_NE(target.ColorMap(), source.ColorMap());
    source.ColorMap()[0] = CreateRGB(99, 99, 99);
  }
  ASSERT_EQ(target.ColorMapCount(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(target.ColorMap()[i], CreateRGB(i, 2 * i, 3 * i)) << i;

  // A source with no map leaves the target with no map.
  const TIOParamsVals without_map;
  target.Assign(&without_map);
  EXPECT_EQ(target.ColorMap(), nullptr);
  EXPECT_EQ(target.ColorMapCount(), 0);
}

TEST_F(IOParamsTest, AssignCopiesTheThumbnailOnlyWhenTheSourceHasOne) {
  TIOParamsVals target;
  target.ExifThumbnail = std::make_unique<TIEBitmap>();
  FillThumbnail(*target.ExifThumbnail, 4, 3, 10);
  const TIEBitmap* kept = target.ExifThumbnail.get();

  // A source without a thumbnail leaves the target's thumbnail as the same object with the same
  // pixels, while the other fields are still copied.
  TIOParamsVals without_thumbnail;
  without_thumbnail.ExifOrientation = 6;
  target.Assign(&without_thumbnail);
  EXPECT_EQ(target.ExifThumbnail.get(), kept);
  EXPECT_EQ(target.ExifThumbnail->Width(), 4);
  EXPECT_EQ(target.ExifThumbnail->RowPointer(2)[3], 10 + 3 + 2);
  EXPECT_EQ(target.ExifOrientation, 6);

  // Both targets get a copy that outlives the source: one had no thumbnail, the other had a 4 x 3
  // one. Pixel (4, 1) must read 40 + 4 + 1.
  TIOParamsVals fresh;
  {
    TIOParamsVals with_thumbnail;
    with_thumbnail.ExifThumbnail = std::make_unique<TIEBitmap>();
    FillThumbnail(*with_thumbnail.ExifThumbnail, 5, 2, 40);
    fresh.Assign(&with_thumbnail);
    target.Assign(&with_thumbnail);
  }
  for (TIOParamsVals* copy : {&fresh, &target}) {
    ASSERT_NE(copy->ExifThumbnail, nullptr);
    EXPECT_EQ(copy->ExifThumbnail->Width(), 5);
    EXPECT_EQ(copy->ExifThumbnail->Height(), 2);
    EXPECT_EQ(copy->ExifThumbnail->PixelLayout(), ieplGray8);
    EXPECT_EQ(copy->ExifThumbnail->RowPointer(1)[4], 40 + 4 + 1);
  }
}

// Assign from null and Assign to itself must change nothing. The list counts of 1 show that
// self-assignment did not clear the lists before copying them.
TEST_F(IOParamsTest, AssignFromNothingOrItselfChangesNothing) {
  TIOParamsVals p;
  ChangeEverything(p);
  p.AllocateColorMap(2)[1] = CreateRGB(5, 6, 7);
  p.Assign(nullptr);
  p.Assign(&p);
  EXPECT_EQ(p.JpegQuality, 90);
  ASSERT_EQ(p.ColorMapCount(), 2);
  EXPECT_EQ(p.ColorMap()[1], CreateRGB(5, 6, 7));
  EXPECT_EQ(p.JpegMarkers.Count(), 1);
  EXPECT_EQ(p.IptcInfo.Count(), 1);
}

// The Modified flag is copied along with the items: the loaded set's false and the edited set's
// true both carry over.
TEST_F(IOParamsTest, AssignKeepsWhetherTheIptcListWasChanged) {
  // A copy of a freshly read set must not look edited: a JPEG save would then
  // rebuild the APP13 marker from the IPTC items alone.
  TIOParamsVals loaded;
  const char caption[] = "pier";
  loaded.IptcInfo.AddItem(2, 120, sizeof caption - 1, caption);
  loaded.IptcInfo.SetModified(false);
  TIOParamsVals edited;
  edited.IptcInfo.AddItem(2, 120, sizeof caption - 1, caption);

  TIOParamsVals copy;
  copy.Assign(&loaded);
  EXPECT_EQ(copy.IptcInfo.Count(), 1);
  EXPECT_FALSE(copy.IptcInfo.Modified());
  copy.Assign(&edited);
  EXPECT_TRUE(copy.IptcInfo.Modified());
}

// ---------------------------------------------------------------------------
// Colour map

TEST_F(IOParamsTest, ColorMapAndItsCountChangeTogether) {
  // A new map of 8 entries starts at black.
  TIOParamsVals p;
  EXPECT_NE(p.AllocateColorMap(8), nullptr);
  EXPECT_EQ(p.ColorMapCount(), 8);
  EXPECT_EQ(p.ColorMap()[7], kIOBlack);

  const TIEColorTriple two[] = {CreateRGB(1, 1, 1), CreateRGB(2, 2, 2)};
  p.SetColorMap(two, 2);
  ASSERT_EQ(p.ColorMapCount(), 2);
  EXPECT_EQ(p.ColorMap()[1], CreateRGB(2, 2, 2));

  // A count of 0 or -1 frees the current map and returns null, leaving the count at 0.
  for (const int32_t empty_count : {0, -1}) {
    p.SetColorMap(two, 2);
    EXPECT_EQ(p.AllocateColorMap(empty_count), nullptr);
    EXPECT_EQ(p.ColorMap(), nullptr);
    EXPECT_EQ(p.ColorMapCount(), 0);
  }
  // Null data clears the map whatever count is passed.
  p.SetColorMap(nullptr, 5);
  EXPECT_EQ(p.ColorMap(), nullptr);
  EXPECT_EQ(p.ColorMapCount(), 0);
}

// ---------------------------------------------------------------------------
// Indexed Exif arrays

struct ExifArray {
  // count is the array length the tests expect. get and set call the indexed accessors ExifX(i)
  // and SetExifX(i, v).
  const char* name;
  int count;
  std::function<double(const TIOParamsVals&, int)> get;
  std::function<void(TIOParamsVals&, int, double)> set;
};

// Set##field pastes the setter's name. The value is cast to the getter's return type, so integer
// arrays receive integers.
#define EXIF_ARRAY(field, count)                                                   \
  ExifArray {                                                                      \
    #field, count, [](const TIOParamsVals& p, int i) { return double(p.field(i)); }, \
        [](TIOParamsVals& p, int i, double v) {                                    \
          p.Set##field(i, static_cast<decltype(p.field(0))>(v));                   \
        }                                                                          \
  }

const std::vector<ExifArray>& ExifArrays() {
  static const std::vector<ExifArray> arrays = {
      EXIF_ARRAY(ExifWhitePoint, 2),
      EXIF_ARRAY(ExifPrimaryChromaticities, 6),
      EXIF_ARRAY(ExifYCbCrCoefficients, 3),
      EXIF_ARRAY(ExifReferenceBlackWhite, 6),
      EXIF_ARRAY(ExifISOSpeedRatings, 2),
  };
  return arrays;
}

TEST_F(IOParamsTest, ExifArrayElementsAreSetOneByOne) {
  for (const auto& a : ExifArrays()) {
    SCOPED_TRACE(a.name);
    TIOParamsVals p;
    // A new set starts with every element at zero.
    for (int i = 0; i < a.count; ++i) EXPECT_EQ(a.get(p, i), 0) << i;
    a.set(p, 1, 7);
    // Writing index 1 changes only that element.
    for (int i = 0; i < a.count; ++i) EXPECT_EQ(a.get(p, i), i == 1 ? 7 : 0) << i;
    for (int i = 0; i < a.count; ++i) a.set(p, i, 10 + i);
    for (int i = 0; i < a.count; ++i) EXPECT_EQ(a.get(p, i), 10 + i) << i;
  }
}

TEST_F(IOParamsTest, ExifArrayIndexesOutsideTheArrayReadZeroAndWriteNothing) {
  for (const auto& a : ExifArrays()) {
    SCOPED_TRACE(a.name);
    TIOParamsVals p;
    for (int i = 0; i < a.count; ++i) a.set(p, i, 10 + i);
    // Out-of-range indexes include -1, count, count + 1, a large positive value and INT32_MIN.
    // Writes to them are ignored and reads give 0, while the in-range values stay intact.
    for (const int outside : {-1, a.count, a.count + 1, 1 << 30, INT32_MIN}) {
      a.set(p, outside, 99);
      EXPECT_EQ(a.get(p, outside), 0) << outside;
    }
    for (int i = 0; i < a.count; ++i) EXPECT_EQ(a.get(p, i), 10 + i) << i;
  }
  // A write just past one array must not land in the field stored after it.
  TIOParamsVals p;
  // Index 2 is one past the two-element WhitePoint and ISOSpeedRatings arrays. Element 0 of every
  // array and BitsPerSample must still hold their defaults.
  p.SetExifWhitePoint(2, 1.0);
  p.SetExifISOSpeedRatings(2, 12345);
  for (const auto& a : ExifArrays()) EXPECT_EQ(a.get(p, 0), 0) << a.name;
  EXPECT_EQ(p.BitsPerSample, 8);
}

}  // namespace
}  // namespace snaphook
