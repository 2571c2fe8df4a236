// Dispatch by extension and by id, the registry paths, and file sniffing.

#include <memory>

#include "imaging/io/RavadIvIO.h"
#include "imaging/storage/iebitmap.h"

namespace snaphook {

namespace {

bool IsMetafile(TIOFileTypeId id) { return id == ioftWMF || id == ioftEMF; }

// Ids with a dedicated stream loader / stream writer: the built-in formats
// and the registered ones the library brings a codec for.
bool HasStreamLoader(TIOFileTypeId id) { return HasCodec(id) && !IsMetafile(id); }
// Icon and cursor ids have a loader but no writer of their own, so their stream saves go through
// the registry.
bool HasStreamWriter(TIOFileTypeId id) {
  return HasStreamLoader(id) && id != ioftICO && id != ioftCUR;
}

// A registered format the library brings a codec for. Extensions of the
// built-in formats that only the registry lists keep going to its
// do-nothing procedures.
bool IsRegisteredWithCodec(const TIOFormatEntry* entry) {
  // Only ids above ioftJ2K count as registered formats. A built-in id found through the registry
  // returns false here and keeps the registry's procedures.
  return entry && entry->FileType > ioftJ2K && HasCodec(entry->FileType);
}

std::string WithoutDot(const std::string& extension) {
  // Drops the first character, the extension's leading dot. An empty extension stays empty.
  return extension.empty() ? extension : extension.substr(1);
}

}  // namespace

// A format without a built-in loader is read through the registry. Its
// descriptive parameters are cleared first, as for an unknown file; a format
// that cannot be read there aborts.
const TIOFormatEntry* VUdezaZeDE::RegistryReader(const TIOFormatEntry* entry) {
  // The info is cleared even when the entry turns out unreadable, so a failed lookup never leaves
  // the previous picture's parameters behind.
  params_->ResetInfo();
  params_->FileName.clear();
  params_->FileType = ioftUnknown;
  if (!entry || !entry->ReadProc) {
    Aborted = true;
    return nullptr;
  }
  return entry;
}

void VUdezaZeDE::LoadFromFile(const std::string& file_name) {
  if (!ie_bitmap_ || file_name.empty()) return;
  // There are three tries, in this order: the built-in load table, then a registered format with a
  // library codec, then the registry's read procedure.
  const std::string extension = LowerFileExtension(file_name);
  if (const std::optional<TIOFileTypeId> id = LoadTableLookup(extension)) {
    if (IsMetafile(*id))
      ImportMetafile(file_name, -1, -1);
    else
      LoadFileOf(*id, file_name);
    return;
  }
  const TIOFormatEntry* entry = FindFormatByExtension(WithoutDot(extension));
  if (IsRegisteredWithCodec(entry)) {
    LoadFileOf(entry->FileType, file_name);
    return;
  }
  entry = RegistryReader(entry);
  if (!entry) return;
  // When HandOff returns true, the same call has been handed on as the lambda, and this one stops.
  if (HandOff([this, file_name] { LoadFromFile(file_name); })) return;
  LoadThroughRegistry(entry, nullptr, file_name);
}

void VUdezaZeDE::SaveToFile(const std::string& file_name) {
  if (file_name.empty()) return;
  const std::string extension = LowerFileExtension(file_name);
  if (const std::optional<TIOFileTypeId> id = SaveTableLookup(extension)) {
    SaveFileOf(*id, file_name);
    return;
  }
  const TIOFormatEntry* entry = FindFormatByExtension(WithoutDot(extension));
  // Unlike a load, a save needs a WriteProc even when a library codec will do the writing.
  if (!entry || !entry->WriteProc) {
    Aborted = true;
    return;
  }
  if (IsRegisteredWithCodec(entry)) {
    SaveFileOf(entry->FileType, file_name);
    return;
  }
  if (HandOff([this, file_name] { SaveToFile(file_name); })) return;
  SaveThroughRegistry(entry, nullptr, file_name);
}

void VUdezaZeDE::LoadFromFileAs(const std::string& file_name, TIOFileTypeId id) {
  // Metafiles are checked before HasCodec. Passing -1, -1 asks for the metafile's native size.
  if (IsMetafile(id)) {
    ImportMetafile(file_name, -1, -1);
    return;
  }
  if (HasCodec(id)) {
    LoadFileOf(id, file_name);
    return;
  }
  const TIOFormatEntry* entry = RegistryReader(FindFormatByType(id));
  if (!entry) return;
  if (HandOff([this, file_name, id] { LoadFromFileAs(file_name, id); })) return;
  LoadThroughRegistry(entry, nullptr, file_name);
}

void VUdezaZeDE::LoadFromStream(toolkit::TStream& stream) {
  // The id is sniffed from the stream's content and then used as if the caller had passed it.
  LoadFromStreamAs(stream, snaphook::FindStreamFormat(stream));
}

void VUdezaZeDE::LoadFromStreamAs(toolkit::TStream& stream, TIOFileTypeId id) {
  // Metafiles have no stream loader, so a metafile stream is read only through the registry.
  if (HasStreamLoader(id)) {
    LoadStreamOf(id, stream);
    return;
  }
  const TIOFormatEntry* entry = RegistryReader(FindFormatByType(id));
  if (!entry) return;
  if (HandOff([this, &stream, id] { LoadFromStreamAs(stream, id); })) return;
  LoadThroughRegistry(entry, &stream, std::string());
}

void VUdezaZeDE::SaveToStreamAs(toolkit::TStream& stream, TIOFileTypeId id) {
  if (HasStreamWriter(id)) {
    SaveStreamOf(id, stream);
    return;
  }
  const TIOFormatEntry* entry = FindFormatByType(id);
  if (!entry || !entry->WriteProc) {
    Aborted = true;
    return;
  }
  if (HandOff([this, &stream, id] { SaveToStreamAs(stream, id); })) return;
  SaveThroughRegistry(entry, &stream, std::string());
}

void VUdezaZeDE::LoadThroughRegistry(const TIOFormatEntry* entry, toolkit::TStream* stream,
                                     const std::string& file_name) {
  RunOperation([&] {
    RewrapAttachedBitmap();
    std::unique_ptr<toolkit::TFileStream> file;
    // Without a caller's stream a file is opened here, and the unique_ptr keeps it open until the
    // lambda returns.
    if (!stream) {
      file = std::make_unique<toolkit::TFileStream>(file_name, toolkit::TFileMode::fmOpenRead,
                                                    toolkit::TShareMode::fmShareDenyWrite);
      stream = file.get();
    }
    // For a stream load, FileName becomes empty.
    params_->FileName = file_name;
    params_->FileType = entry->FileType;
    TIOProgressContext progress = MakeProgress(true);
    TIOParamsVals* params = params_.get();
    entry->ReadProc(*stream, *ie_bitmap_, params, false, progress);
    // The aspect correction runs before the view takes its dpi from the params, so the view sees
    // the corrected values.
    if (AutoAdjustDPI) AdjustAspectRatio();
    SetViewDpiFromParams();
    Refresh();
  });
}

void VUdezaZeDE::SaveThroughRegistry(const TIOFormatEntry* entry, toolkit::TStream* stream,
                                     const std::string& file_name) {
  RunOperation([&] {
    RewrapAttachedBitmap();
    EnsureWritableLayout();
    std::unique_ptr<toolkit::TFileStream> file;
    if (!stream) {
      file = std::make_unique<toolkit::TFileStream>(file_name, toolkit::TFileMode::fmCreate);
      stream = file.get();
    }
    params_->FileName = file_name;
    params_->FileType = entry->FileType;
    TIOProgressContext progress = MakeProgress(true);
    TIOParamsVals* params = params_.get();
    entry->WriteProc(*stream, *ie_bitmap_, params, progress);
  });
}

TIOFileTypeId VUdezaZeDE::FindFileFormat(const std::string& file_name, bool check_extension) {
  TIOFileTypeId content = ioftUnknown;
  // A file that cannot be opened or sniffed counts as unknown rather than raising.
  try {
    toolkit::TFileStream file(file_name, toolkit::TFileMode::fmOpenRead,
                              toolkit::TShareMode::fmShareDenyWrite);
    content = snaphook::FindStreamFormat(file);
  } catch (...) {
    content = ioftUnknown;
  }
  if (!check_extension) return content;
  const TIOFormatEntry* entry = FindFormatByExtension(WithoutDot(LowerFileExtension(file_name)));
  // When the extension is checked, an extension the registry does not list gives unknown even for
  // recognised content.
  if (!entry) return ioftUnknown;
  // Icon and cursor files share their header layout: between the two, the
  // extension decides. Any other extension must agree with the content.
  const auto is_icon_kind = [](TIOFileTypeId id) { return id == ioftICO || id == ioftCUR; };
  // For example, a .cur file whose content sniffs as an icon returns ioftCUR.
  if (is_icon_kind(content) && is_icon_kind(entry->FileType)) return entry->FileType;
  return content == entry->FileType ? content : ioftUnknown;
}

}  // namespace snaphook
