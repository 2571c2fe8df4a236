/*
 * Keeps the format registry as one process-wide list, built on first use from the built-in table
 * followed by the library's own entries; hosts append to it afterwards. Lookups scan the list in
 * order under a mutex and return the first match, so FindFormatByType and FindFormatByExtension
 * never find a later entry whose id or extension is already present. Extension lists are split on
 * ';' and compared after ASCII lower-casing. The load and save tables are separate exact-match
 * tables, keyed by the lower-cased extension with its dot.
 */
#include "imaging/io/format_registry.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "imaging/io/codec_table.h"

namespace snaphook {

namespace {

void ReadNothing(toolkit::TStream&, TIEBitmap&, TIOParamsVals*&, bool, TIOProgressContext&) {}
void WriteNothing(toolkit::TStream&, TIEBitmap&, TIOParamsVals*&, TIOProgressContext&) {}
// Built-in entries carry these stubs; because this probe always answers no, a search of the
// registered probes never claims a built-in format.
bool ProbeNothing(toolkit::TStream&) { return false; }

struct BuiltinFormat {
  TIOFileTypeId id;
  const char* description;
  const char* extensions;
  bool writable;
};

constexpr BuiltinFormat kBuiltinFormats[] = {
    {ioftTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F", true},
    {ioftGIF, "CompuServe Bitmap", "GIF", true},
    {ioftJPEG, "JPEG Bitmap", "JPG;JPEG;JPE", true},
    {ioftPCX, "PaintBrush", "PCX", true},
    {ioftBMP, "Windows Bitmap", "BMP;DIB;RLE", true},
    {ioftICO, "Windows Icon", "ICO", false},
    {ioftCUR, "Windows Cursor", "CUR", false},
    {ioftPNG, "Portable Network Graphics", "PNG", true},
    {ioftWMF, "Windows Metafile", "WMF", false},
    {ioftEMF, "Enhanced Windows Metafile", "EMF", false},
    {ioftTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true},
    {ioftPNM, "Portable Pixmap, GreyMap, BitMap", "PXM;PPM;PGM;PBM", true},
    {ioftJP2, "JPEG2000", "JP2", true},
    {ioftJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true},
};

class Registry {
public:
  Registry() {
    for (const BuiltinFormat& format : kBuiltinFormats)
      Append({format.id, format.description, format.extensions, ReadNothing,
              format.writable ? WriteNothing : nullptr, ProbeNothing});
    for (TIOFormatEntry& entry : LibraryFormatEntries()) Append(std::move(entry));
  }

  void Append(TIOFormatEntry entry) {
    // Texts are cut before the lock is taken: a description of 100 characters keeps its first 80.
    entry.Description.resize(std::min(entry.Description.size(), TIOFormatEntry::kMaxTextLength));
    entry.Extensions.resize(std::min(entry.Extensions.size(), TIOFormatEntry::kMaxTextLength));
    std::lock_guard lock(mutex_);
    // Each entry has its own allocation, so the pointers FindFirst hands out stay valid when the
    // vector grows; nothing here removes entries.
    entries_.push_back(std::make_unique<TIOFormatEntry>(std::move(entry)));
  }

  template <typename Predicate>
  const TIOFormatEntry* FindFirst(Predicate predicate) const {
    // The lock is held while the predicate runs, so a predicate must not call back into the
    // registry, because std::mutex is not recursive.
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (predicate(*entry)) return entry.get();
    return nullptr;
  }

  std::vector<TIOFormatEntry> Snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<TIOFormatEntry> copy;
    for (const auto& entry : entries_) copy.push_back(*entry);
    return copy;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<TIOFormatEntry>> entries_;
};

Registry& TheRegistry() {
  // A function-local static is built on the first call with thread-safe initialisation, and the
  // constructor's call to LibraryFormatEntries runs at that moment.
  static Registry registry;
  return registry;
}

std::string Lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return result;
}

std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  // Every ';' ends an item, so "TIF;TIFF" gives two items, a trailing ';' gives an empty last item
  // and an empty list gives one empty item.
  while (true) {
    const size_t end = list.find(';', start);
    items.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

struct ExtensionRoute {
  const char* extension;
  TIOFileTypeId id;
};

constexpr ExtensionRoute kLoadTable[] = {
    {".jpg", ioftJPEG}, {".jpeg", ioftJPEG}, {".jpe", ioftJPEG}, {".jp2", ioftJP2},
    {".j2k", ioftJ2K},  {".jpc", ioftJ2K},   {".j2c", ioftJ2K},  {".png", ioftPNG},
    {".tif", ioftTIFF}, {".tiff", ioftTIFF}, {".fax", ioftTIFF}, {".g3n", ioftTIFF},
    {".g3f", ioftTIFF}, {".pcx", ioftPCX},   {".gif", ioftGIF},  {".wmf", ioftWMF},
    {".emf", ioftEMF},  {".bmp", ioftBMP},   {".dib", ioftBMP},  {".rle", ioftBMP},
    {".cur", ioftCUR},  {".ico", ioftICO},   {".tga", ioftTGA},  {".targa", ioftTGA},
    {".vda", ioftTGA},  {".icb", ioftTGA},   {".vst", ioftTGA},  {".win", ioftTGA},
    {".pxm", ioftPNM},  {".ppm", ioftPNM},   {".pgm", ioftPNM},  {".pbm", ioftPNM},
};

// Metafiles, icons and cursors are read only: they fall through to the registry.
constexpr ExtensionRoute kSaveTable[] = {
    {".jpg", ioftJPEG}, {".jpeg", ioftJPEG}, {".jpe", ioftJPEG}, {".jp2", ioftJP2},
    {".j2k", ioftJ2K},  {".jpc", ioftJ2K},   {".j2c", ioftJ2K},  {".png", ioftPNG},
    {".tif", ioftTIFF}, {".tiff", ioftTIFF}, {".fax", ioftTIFF}, {".g3n", ioftTIFF},
    {".g3f", ioftTIFF}, {".pcx", ioftPCX},   {".gif", ioftGIF},  {".bmp", ioftBMP},
    {".dib", ioftBMP},  {".rle", ioftBMP},   {".tga", ioftTGA},  {".targa", ioftTGA},
    {".vda", ioftTGA},  {".icb", ioftTGA},   {".vst", ioftTGA},  {".win", ioftTGA},
    {".pxm", ioftPNM},  {".ppm", ioftPNM},   {".pgm", ioftPNM},  {".pbm", ioftPNM},
};

template <size_t N>
std::optional<TIOFileTypeId> Lookup(const ExtensionRoute (&table)[N], std::string_view extension) {
  for (const ExtensionRoute& route : table)
    if (extension == route.extension) return route.id;
  return std::nullopt;
}

}  // namespace

void RegisterFileFormat(const TIOFormatEntry& entry) { TheRegistry().Append(entry); }

const TIOFormatEntry* FindFormatByType(TIOFileTypeId id) {
  return TheRegistry().FindFirst([id](const TIOFormatEntry& e) { return e.FileType == id; });
}

const TIOFormatEntry* FindFormatByExtension(std::string_view extension) {
  const std::string wanted = Lower(extension);
  return TheRegistry().FindFirst([&wanted](const TIOFormatEntry& e) {
    for (const std::string& item : SplitExtensions(e.Extensions))
      if (Lower(item) == wanted) return true;
    return false;
  });
}

int FormatExtensionCount(TIOFileTypeId id) {
  const TIOFormatEntry* entry = FindFormatByType(id);
  // The count is the number of SplitExtensions items, so an entry with an empty list counts 1, not
  // 0.
  return entry ? static_cast<int>(SplitExtensions(entry->Extensions).size()) : 0;
}

std::string FormatExtension(TIOFileTypeId id, int index) {
  const TIOFormatEntry* entry = FindFormatByType(id);
  if (!entry || index < 0) return {};
  const std::vector<std::string> items = SplitExtensions(entry->Extensions);
  return index < static_cast<int>(items.size()) ? items[index] : std::string();
}

std::vector<TIOFormatEntry> RegisteredFormats() { return TheRegistry().Snapshot(); }

std::string LowerFileExtension(std::string_view file_name) {
  // Both searches take the last occurrence. For "photos.v2/scan" the dot at 6 comes before the
  // separator at 9, so there is no extension; "a/b.TIF" gives ".tif", and a name ending in "."
  // gives ".".
  const size_t dot = file_name.find_last_of('.');
  const size_t separator = file_name.find_last_of("/\\:");
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator))
    return {};
  return Lower(file_name.substr(dot));
}

std::optional<TIOFileTypeId> LoadTableLookup(std::string_view extension) {
  return Lookup(kLoadTable, extension);
}

std::optional<TIOFileTypeId> SaveTableLookup(std::string_view extension) {
  return Lookup(kSaveTable, extension);
}

}  // namespace snaphook
