/*
 * Converts a LibraryModel to and from the byte form. EncodeLibrary uses Writer to write the magic,
 * a format version and a zero reserved word, then the library's fields, imports and types in a
 * fixed order. DecodeLibrary uses Reader to read them back in the same order. The two sides must
 * list fields identically, so a change on one side needs the same change on the other, and usually
 * a new kTypeLibFormatVersion. Decoding checks the reader's failure state once at the end, rejects
 * trailing bytes, and only returns a model that ValidateLibrary accepts.
 */
#include "platform/com/typelib_blob.h"

#include <cstring>
#include <limits>

#include "platform/toolkit/sticky_reader.h"

namespace snaphook::com {
namespace {

// Smallest encoded size of each record, used to refuse counts that the
// remaining bytes cannot hold before anything is allocated.
constexpr size_t kMinStringBytes = 2;
// Worked sizes, which must track the Read functions below: a parameter is an empty name (2) plus
// vt and flags (2 each), so 6 bytes, and an implementation is 4. A function is 21: two empty
// strings, help context, DISPID, invoke kind, calling convention, slot, flags, return type and a
// one-byte parameter count. A type is 37: kind, three empty strings, help context, a 16-byte GUID,
// major, minor, flags and two 16-bit counts.
constexpr size_t kMinParamBytes = kMinStringBytes + 4;
constexpr size_t kMinImplBytes = kMinStringBytes + 2;
constexpr size_t kMinFuncBytes = 2 * kMinStringBytes + 4 + 4 + 1 + 1 + 2 + 2 + 2 + 1;
constexpr size_t kMinTypeBytes = 1 + 3 * kMinStringBytes + 4 + 16 + 2 + 2 + 2 + 2 + 2;

class Writer {
public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    for (uint8_t b : g.Data4) U8(b);
  }
  void String(const std::string& s) {
    // Strings longer than 65535 bytes are cut to fit the 16-bit prefix: a 70000-byte name is
    // written as length 65535 followed by its first 65535 bytes.
    const size_t length = std::min<size_t>(s.size(), std::numeric_limits<uint16_t>::max());
    U16(static_cast<uint16_t>(length));
    bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(length));
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
  std::vector<uint8_t> bytes_;
};

void WriteFunc(Writer& out, const FuncModel& func) {
  out.String(func.name);
  out.String(func.help);
  out.U32(func.help_context);
  // The DISPID goes out as its 32-bit pattern, so -1 is written as 0xFFFFFFFF and the cast in
  // ReadFunc restores it.
  out.U32(static_cast<uint32_t>(func.dispid));
  out.U8(func.invoke_kind);
  out.U8(func.call_conv);
  out.U16(func.vtable_slot);
  out.U16(func.func_flags);
  out.U16(func.return_vt);
  out.U8(static_cast<uint8_t>(func.params.size()));
  for (const ParamModel& param : func.params) {
    out.String(param.name);
    out.U16(param.vt);
    out.U16(param.flags);
  }
}

void WriteType(Writer& out, const TypeModel& type) {
  out.U8(type.kind);
  out.String(type.name);
  out.String(type.help);
  out.U32(type.help_context);
  out.Guid(type.guid);
  out.U16(type.major);
  out.U16(type.minor);
  out.U16(type.type_flags);
  out.String(type.base);
  out.U16(static_cast<uint16_t>(type.funcs.size()));
  for (const FuncModel& func : type.funcs) WriteFunc(out, func);
  out.U16(static_cast<uint16_t>(type.impls.size()));
  for (const ImplModel& impl : type.impls) {
    out.String(impl.interface_name);
    out.U16(impl.flags);
  }
}

// The blob's fields over the toolkit's sticky reader: little-endian
// integers, GUIDs and strings with a 16-bit length prefix.
class Reader {
public:
  explicit Reader(std::span<const uint8_t> bytes) : in_(bytes) {}

  bool ok() const { return in_.ok(); }
  bool AtEnd() const { return in_.AtEnd(); }
  void Fail() { in_.Fail(); }

  uint8_t U8() { return in_.U8(); }
  uint16_t U16() { return in_.U16LE(); }
  uint32_t U32() { return in_.U32LE(); }
  GUID Guid() {
    GUID g;
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    in_.Read(g.Data4, sizeof g.Data4);
    return g;
  }
  std::string String() { return in_.String(U16()); }
  size_t Count(size_t count, size_t min_bytes, size_t limit) { return in_.Count(count, min_bytes, limit); }

private:
  toolkit::StickyReader in_;
};

ParamModel ReadParam(Reader& in) {
  ParamModel param;
  param.name = in.String();
  param.vt = in.U16();
  param.flags = in.U16();
  return param;
}

FuncModel ReadFunc(Reader& in) {
  FuncModel func;
  func.name = in.String();
  func.help = in.String();
  func.help_context = in.U32();
  func.dispid = static_cast<DISPID>(in.U32());
  func.invoke_kind = in.U8();
  func.call_conv = in.U8();
  func.vtable_slot = in.U16();
  func.func_flags = in.U16();
  func.return_vt = in.U16();
  // The one-byte count is passed to Count with kMinParamBytes per entry and kMaxInvokeParams as
  // the limit. The loop also ends as soon as the reader fails, so a truncated blob stops early and
  // DecodeLibrary discards the partial model through ok().
  const size_t params = in.Count(in.U8(), kMinParamBytes, kMaxInvokeParams);
  for (size_t i = 0; i < params && in.ok(); ++i) func.params.push_back(ReadParam(in));
  return func;
}

TypeModel ReadType(Reader& in) {
  TypeModel type;
  type.kind = in.U8();
  type.name = in.String();
  type.help = in.String();
  type.help_context = in.U32();
  type.guid = in.Guid();
  type.major = in.U16();
  type.minor = in.U16();
  type.type_flags = in.U16();
  type.base = in.String();
  const size_t funcs = in.Count(in.U16(), kMinFuncBytes, kMaxFuncs);
  for (size_t i = 0; i < funcs && in.ok(); ++i) type.funcs.push_back(ReadFunc(in));
  // Implementation entries are capped by kMaxFuncs, the same limit that applies to members.
  const size_t impls = in.Count(in.U16(), kMinImplBytes, kMaxFuncs);
  for (size_t i = 0; i < impls && in.ok(); ++i) {
    ImplModel impl;
    impl.interface_name = in.String();
    impl.flags = in.U16();
    type.impls.push_back(std::move(impl));
  }
  return type;
}

LibraryModel ReadLibrary(Reader& in) {
  LibraryModel library;
  library.libid = in.Guid();
  library.major = in.U16();
  library.minor = in.U16();
  library.lcid = in.U32();
  library.syskind = in.U16();
  library.lib_flags = in.U16();
  library.help_context = in.U32();
  library.name = in.String();
  library.help = in.String();
  library.help_file = in.String();
  const size_t imports = in.Count(in.U16(), kMinStringBytes, kMaxTypes);
  for (size_t i = 0; i < imports && in.ok(); ++i) library.imports.push_back(in.String());
  const size_t types = in.Count(in.U16(), kMinTypeBytes, kMaxTypes);
  for (size_t i = 0; i < types && in.ok(); ++i) library.types.push_back(ReadType(in));
  return library;
}

DecodeResult Failure(DecodeError error, std::string problem) {
  DecodeResult result;
  result.error = error;
  result.problem = std::move(problem);
  return result;
}

}  // namespace

std::vector<uint8_t> EncodeLibrary(const LibraryModel& library) {
  Writer out;
  // The header is four magic bytes, then the format version and a reserved zero: eight bytes that
  // DecodeLibrary checks before reading anything else.
  for (char c : kTypeLibMagic) out.U8(static_cast<uint8_t>(c));
  out.U16(kTypeLibFormatVersion);
  out.U16(0);
  out.Guid(library.libid);
  out.U16(library.major);
  out.U16(library.minor);
  out.U32(library.lcid);
  out.U16(library.syskind);
  out.U16(library.lib_flags);
  out.U32(library.help_context);
  out.String(library.name);
  out.String(library.help);
  out.String(library.help_file);
  out.U16(static_cast<uint16_t>(library.imports.size()));
  for (const std::string& name : library.imports) out.String(name);
  out.U16(static_cast<uint16_t>(library.types.size()));
  for (const TypeModel& type : library.types) WriteType(out, type);
  return out.Take();
}

DecodeResult DecodeLibrary(std::span<const uint8_t> bytes) {
  // Eight bytes cover the magic plus the version and reserved words, so the two U16 reads below
  // have their bytes.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kTypeLibMagic, 4) != 0) {
    return Failure(DecodeError::NotATypeLib, "not a type library");
  }
  Reader in(bytes.subspan(4));
  const uint16_t version = in.U16();
  const uint16_t reserved = in.U16();
  if (version != kTypeLibFormatVersion || reserved != 0) {
    return Failure(DecodeError::UnsupportedVersion, "unsupported type library format version");
  }
  // ReadLibrary does not check for failure between fields, so a failure anywhere inside it is
  // detected here, once, through ok().
  LibraryModel library = ReadLibrary(in);
  if (!in.ok()) return Failure(DecodeError::Corrupt, "type library is truncated or a count is too large");
  if (!in.AtEnd()) return Failure(DecodeError::Corrupt, "type library has trailing bytes");
  // Structural decoding alone does not enforce the library's rules. ValidateLibrary applies the
  // same checks the compiler's output must pass, and the first problem it finds becomes the
  // message.
  std::string problem = ValidateLibrary(library);
  if (!problem.empty()) return Failure(DecodeError::Corrupt, problem);
  DecodeResult result;
  result.library = std::move(library);
  return result;
}

}  // namespace snaphook::com
