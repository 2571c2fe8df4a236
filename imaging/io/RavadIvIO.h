#pragma once
// VUdezaZeDE: moves pictures between files or streams and a TIEBitmap. It is
// the one place that knows which codec serves which format: it recognises a
// format by extension or by content, prepares the target bitmap, hands every
// codec the same progress and abort context, and afterwards copies
// resolution, transparency and file information to whatever it is attached
// to (a view, a TImage, a caller's TBitmap or a caller's TIEBitmap).
//
// Failures are reported through Aborted, cleared when an operation starts.
// Exceptions reach the caller only from opening or creating a file (after
// OnFinishWork has fired) and from the codecs that document one.
// Parameter-only reads and content sniffing swallow every exception.
//
// With AsyncMode on a caller-owned TIEBitmap, loads and saves run on a
// TIEIOThread; OnProgress and OnFinishWork then come from that worker, and
// destroying the component waits for its workers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/types.h"
#include "imaging/io/codec_table.h"
#include "imaging/io/content_sniffing.h"
#include "imaging/io/format_registry.h"
#include "imaging/io/io_thread.h"
#include "imaging/io/params/ioparams.h"
#include "platform/toolkit/color.h"
#include "platform/toolkit/component.h"
#include "platform/toolkit/font.h"
#include "platform/toolkit/stream.h"

namespace snaphook {

namespace gdi {
class TBitmap;
}
namespace toolkit {
class TImage;
}
class TIEBitmap;
class TIEMask;
class TIEView;

enum TMsgLanguage : uint8_t {
  msSystem, msEnglish, msItalian, msGerman, msSpanish, msFrench, msPortuguese,
  msGreek, msRussian, msDutch, msSwedish, msPolish, msUser,
};

enum TIOPreviewsParam : uint8_t {
  ioppDefaultLockPreview = 1,
  ioppApplyButton = 2,
};
using TIOPreviewsParams = uint8_t;  // a set of TIOPreviewsParam bits

enum TIEDialogsMeasureUnit : uint8_t {
  ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm,
};

// Pages of the parameters dialog, one bit per format group.
using TPreviewParams = uint32_t;

// The acquisition subsystem's settings; created and freed with the component.
class TIETWainParams : public toolkit::TObject {};

using TIEDoPreviewsEvent = std::function<void(toolkit::TObject* sender, bool& handled)>;
using TIEAcquireBitmapEvent =
    std::function<void(toolkit::TObject* sender, TIEBitmap* bitmap, bool& handled)>;
using TIEIOPreviewEvent = std::function<void(toolkit::TObject* sender, toolkit::TObject* preview_form)>;

class VUdezaZeDE : public toolkit::TComponent, private TIOParamsOwner, private TIOCodecHost {
public:
  explicit VUdezaZeDE(toolkit::TComponent* owner = nullptr);
  // Waits until every worker thread has ended.
  ~VUdezaZeDE() override;

  // --- Attachments -------------------------------------------------------
  TIEView* AttachedRavadIv() const { return attached_view_; }
  void SetAttachedRavadIv(TIEView* view);
  toolkit::TImage* AttachedTImage() const { return attached_image_; }
  void SetAttachedTImage(toolkit::TImage* image);
  gdi::TBitmap* AttachedBitmap() const { return attached_bitmap_; }
  void SetAttachedBitmap(gdi::TBitmap* bitmap);
  TIEBitmap* AttachedIEBitmap() const { return owns_bitmap_ ? nullptr : ie_bitmap_; }
  void SetAttachedIEBitmap(TIEBitmap* bitmap);
  // The working bitmap (own or the caller's); null only when the caller
  // attached none.
  TIEBitmap* IEBitmap() const { return ie_bitmap_; }
  bool OwnsBitmap() const { return owns_bitmap_; }
  // The transparency mask in use (the attached view's, or null).
  TIEMask* CurrentMask() const;

  // --- Properties --------------------------------------------------------
  TIOParamsVals& Params() { return *params_; }
  TIETWainParams& TWainParams() { return *twain_params_; }
  toolkit::TFont& PreviewFont() { return *preview_font_; }
  // The attached view's background, else the component's own colour; with a
  // view attached, setting it has no effect.
  toolkit::TColor Background() const;
  void SetBackground(toolkit::TColor color);

  bool Aborted = false;
  bool AsyncMode = false;
  bool StreamHeaders = false;
  bool AutoAdjustDPI = false;
  // The most pixels a load may decode (0: no limit), for callers that only
  // show a picture, such as a preview. A larger JPEG is decoded at a reduced
  // scale that fits; any other format above it is refused (Aborted).
  uint64_t PixelBudget = 0;
  bool FilteredAdjustDPI = false;
  bool SimplifiedParamsDialogs = true;
  TMsgLanguage MsgLanguage = msSystem;
  TIOPreviewsParams PreviewsParams = 0;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;

  TIEProgressEvent OnProgress;
  toolkit::TNotifyEvent OnFinishWork;
  TIEDoPreviewsEvent OnDoPreviews;
  TIEIOPreviewEvent OnIOPreview;
  TIEAcquireBitmapEvent OnAcquireBitmap;

  // --- Dispatch ----------------------------------------------------------
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name);
  void LoadFromFileAs(const std::string& file_name, TIOFileTypeId id);
  void LoadFromStream(toolkit::TStream& stream);
  void LoadFromStreamAs(toolkit::TStream& stream, TIOFileTypeId id);
  void SaveToStreamAs(toolkit::TStream& stream, TIOFileTypeId id);

  void ReadParamsFromFile(const std::string& file_name);
  void ReadParamsFromFileAs(const std::string& file_name, TIOFileTypeId id);
  void ReadParamsFromStream(toolkit::TStream& stream);
  void ReadParamsFromStreamAs(toolkit::TStream& stream, TIOFileTypeId id);

  TIOFileTypeId FindStreamFormat(toolkit::TStream& stream) { return snaphook::FindStreamFormat(stream); }
  TIOFileTypeId FindFileFormat(const std::string& file_name, bool check_extension);
  static void RegisterFileFormat(const TIOFormatEntry& entry) { snaphook::RegisterFileFormat(entry); }

  // Renders a WMF or EMF file (io_metafile.cpp): a width or height of 0
  // does nothing; a negative side follows the other by the metafile's
  // aspect ratio, both negative give the native size; the longer side is
  // capped at 2800 and the picture is one pixel narrower and shorter than
  // that size, filled with Background first. A file that is not a
  // metafile, a metafile without a size, a picture that would be empty, or
  // a playback cut short by corrupt records or its work bounds sets
  // Aborted; a file that cannot be opened raises.
  void ImportMetafile(const std::string& file_name, int width, int height);
  // True when OnDoPreviews handled the request; there is no dialog of our own.
  bool DoPreviews(TPreviewParams pages);
  // Takes an acquired picture (see OnAcquireBitmap).
  void AcquiredBitmap(TIEBitmap& bitmap, const TIOParamsVals* acquired_params);

  // --- Per-format operations ---------------------------------------------
  // GIF and TIFF loaders return the frame or page count, or -1 when the call
  // went to a worker thread.
  int LoadTiffFile(const std::string& file_name);
  int LoadTiffStream(toolkit::TStream& stream);
  void SaveTiffFile(const std::string& file_name);
  void SaveTiffStream(toolkit::TStream& stream);
  int LoadGifFile(const std::string& file_name);
  int LoadGifStream(toolkit::TStream& stream);
  void SaveGifFile(const std::string& file_name);
  void SaveGifStream(toolkit::TStream& stream);
  void LoadJpegFile(const std::string& file_name);
  void LoadJpegStream(toolkit::TStream& stream);
  void SaveJpegFile(const std::string& file_name);
  void SaveJpegStream(toolkit::TStream& stream);
  void LoadPcxFile(const std::string& file_name);
  void LoadPcxStream(toolkit::TStream& stream);
  void SavePcxFile(const std::string& file_name);
  void SavePcxStream(toolkit::TStream& stream);
  void LoadBmpFile(const std::string& file_name);
  void LoadBmpStream(toolkit::TStream& stream);
  void SaveBmpFile(const std::string& file_name);
  void SaveBmpStream(toolkit::TStream& stream);
  void LoadIcoFile(const std::string& file_name);
  void LoadIcoStream(toolkit::TStream& stream);
  void LoadCurFile(const std::string& file_name);
  void LoadCurStream(toolkit::TStream& stream);
  void LoadPngFile(const std::string& file_name);
  void LoadPngStream(toolkit::TStream& stream);
  void SavePngFile(const std::string& file_name);
  void SavePngStream(toolkit::TStream& stream);
  void LoadTgaFile(const std::string& file_name);
  void LoadTgaStream(toolkit::TStream& stream);
  void SaveTgaFile(const std::string& file_name);
  void SaveTgaStream(toolkit::TStream& stream);
  void LoadPnmFile(const std::string& file_name);
  void LoadPnmStream(toolkit::TStream& stream);
  void SavePnmFile(const std::string& file_name);
  void SavePnmStream(toolkit::TStream& stream);
  void LoadJp2File(const std::string& file_name);
  void LoadJp2Stream(toolkit::TStream& stream);
  void SaveJp2File(const std::string& file_name);
  void SaveJp2Stream(toolkit::TStream& stream);
  void LoadJ2kFile(const std::string& file_name);
  void LoadJ2kStream(toolkit::TStream& stream);
  void SaveJ2kFile(const std::string& file_name);
  void SaveJ2kStream(toolkit::TStream& stream);

  // --- Generic forms of the per-format operations (ids 1..14) -------------
  int LoadFileOf(TIOFileTypeId id, const std::string& file_name);
  int LoadStreamOf(TIOFileTypeId id, toolkit::TStream& stream);
  void SaveFileOf(TIOFileTypeId id, const std::string& file_name);
  void SaveStreamOf(TIOFileTypeId id, toolkit::TStream& stream);

protected:
  void Notification(toolkit::TComponent* component, toolkit::TOperation operation) override;

private:
  friend class VUdezaZeDETestAccess;
  struct LoadSource;

  // TIOParamsOwner
  std::optional<Extent> AttachedBitmapSize() const override;
  std::optional<Extent> AttachedViewDpi() const override;

  // TIOCodecHost
  TIOParamsVals& HostParams() override { return *params_; }
  toolkit::TColor HostBackground() override { return Background(); }
  void SetHostBackground(toolkit::TColor color) override { SetBackground(color); }
  bool IsFileOperation() const override { return file_operation_; }
  void AbortOperation() override { Aborted = true; }
  TIOCodecReader HostReader(TIOFileTypeId id) const override { return CodecFor(id).Reader; }
  TIOParamsOwner* HostParamsOwner() override { return this; }

  // Shared steps (RavadIvIO.cpp).
  // The frame of every load and save: clears Aborted, does nothing without a
  // bitmap, and fires OnFinishWork once whether `body` returns or raises.
  void RunOperation(const std::function<void()>& body);
  bool HandOff(std::function<void()> repeat);
  void FireFinishWork();
  void RewrapAttachedBitmap();
  TIOProgressContext MakeProgress(bool with_handler);
  void Refresh();
  void SetViewDpiFromParams();
  void UnregisterFromView();
  void ForgetAttachedBitmap();
  void OnViewBitmapChange(TIEView* view, int change);

  // Load sequence (io_load.cpp).
  int RunLoad(TIOFileTypeId id, LoadSource& source);
  int LoadBody(const TIOCodecDescriptor& codec, LoadSource& source);
  TIEMask* PrepareTransparency();
  void RenderMetafile(const std::string& file_name, int width, int height);
  void HandOverMask(TIEMask* previous, TIEMask* produced);
  bool ReadStreamHeaderFor(const TIOCodecDescriptor& codec, LoadSource& source);
  void RunReadParams(TIOFileTypeId id, toolkit::TStream& stream);

  // Save sequence (io_save.cpp).
  void RunSave(TIOFileTypeId id, toolkit::TStream* stream, const std::string& file_name);
  void WriteWithCodec(const TIOCodecDescriptor& codec, toolkit::TStream& stream, bool stream_variant);
  void EnsureWritableLayout();

  // Registry paths (io_dispatch.cpp).
  const TIOFormatEntry* RegistryReader(const TIOFormatEntry* entry);
  void LoadThroughRegistry(const TIOFormatEntry* entry, toolkit::TStream* stream,
                           const std::string& file_name);
  void SaveThroughRegistry(const TIOFormatEntry* entry, toolkit::TStream* stream,
                           const std::string& file_name);

  // Aspect correction after a load (io_aspect.cpp).
  void AdjustAspectRatio();

  TIEBitmap* ie_bitmap_ = nullptr;
  bool owns_bitmap_ = true;
  gdi::TBitmap* attached_bitmap_ = nullptr;
  TIEView* attached_view_ = nullptr;
  int view_handler_ = -1;
  toolkit::TImage* attached_image_ = nullptr;
  toolkit::TColor own_background_ = 0;
  TIEMask* current_mask_ = nullptr;
  // The running operation reads or writes a file (not a caller's stream).
  bool file_operation_ = false;
  std::unique_ptr<TIOParamsVals> params_;
  std::unique_ptr<TIETWainParams> twain_params_;
  std::unique_ptr<toolkit::TFont> preview_font_;
  std::shared_ptr<TIEIOThreadList> threads_;
};

}  // namespace snaphook
