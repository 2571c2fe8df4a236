#pragma once
// What a type library says, as plain data: the text compiler (tlbc) builds it
// from a description, typelib_blob.h stores it as bytes and reads it back, and
// the ITypeLib/ITypeInfo objects answer from it. ValidateLibrary holds every
// rule both sides enforce, so a blob that decodes is as sound as one the
// compiler wrote.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/types.h"

namespace snaphook::com {

// Platform values of the type-information enumerations.
enum TYPEKIND : uint8_t { TKIND_INTERFACE = 3, TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };
enum SYSKIND : uint16_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };
enum INVOKEKIND : uint8_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};
enum CALLCONV : uint8_t { CC_CDECL = 1, CC_STDCALL = 4 };

constexpr WORD PARAMFLAG_FIN = 0x1;
constexpr WORD PARAMFLAG_FOUT = 0x2;
constexpr WORD PARAMFLAG_FLCID = 0x4;
constexpr WORD PARAMFLAG_FRETVAL = 0x8;
constexpr WORD PARAMFLAG_FOPT = 0x10;

constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;

constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
constexpr WORD LIBFLAG_FCONTROL = 0x2;
constexpr WORD LIBFLAG_FHIDDEN = 0x4;
constexpr WORD LIBFLAG_FHASDISKIMAGE = 0x8;

constexpr WORD IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr WORD IMPLTYPEFLAG_FSOURCE = 0x2;
constexpr WORD IMPLTYPEFLAG_FRESTRICTED = 0x4;

constexpr WORD FUNCFLAG_FRESTRICTED = 0x1;
constexpr WORD FUNCFLAG_FHIDDEN = 0x40;

// ITypeInfo::Invoke passes every argument in one integer register, so a
// method may have at most this many parameters (the retval included).
constexpr size_t kMaxInvokeParams = 8;
// Limits that keep a hostile library cheap to check; no real one comes near.
constexpr int kMaxVtableSlot = 1024;
constexpr size_t kMaxTypes = 1024;
constexpr size_t kMaxFuncs = 1024;

struct ParamModel {
  std::string name;
  VARTYPE vt = 0;
  WORD flags = PARAMFLAG_FIN;
};

struct FuncModel {
  std::string name;
  std::string help;
  DWORD help_context = 0;
  DISPID dispid = 0;
  uint8_t invoke_kind = INVOKE_FUNC;
  uint8_t call_conv = CC_STDCALL;
  uint16_t vtable_slot = 0;
  WORD func_flags = 0;
  VARTYPE return_vt = 0;
  std::vector<ParamModel> params;
};

struct ImplModel {
  std::string interface_name;
  WORD flags = 0;
};

struct TypeModel {
  uint8_t kind = TKIND_INTERFACE;
  std::string name;
  std::string help;
  DWORD help_context = 0;
  GUID guid;
  WORD major = 0;
  WORD minor = 0;
  WORD type_flags = 0;
  std::string base;  // interfaces: "IUnknown" or "IDispatch"
  std::vector<FuncModel> funcs;
  std::vector<ImplModel> impls;  // coclasses
};

struct LibraryModel {
  std::string name;
  std::string help;
  std::string help_file;
  DWORD help_context = 0;
  GUID libid;
  WORD major = 0;
  WORD minor = 0;
  LCID lcid = 0;
  uint16_t syskind = SYS_WIN64;
  WORD lib_flags = 0;
  std::vector<std::string> imports;
  std::vector<TypeModel> types;
};

// The system kind of this build: the platform's names stand for pointer width.
constexpr uint16_t NativeSysKind() { return sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32; }

// Parameter types that Invoke can pass (platform/com/README.md lists them).
bool IsSupportedParamType(VARTYPE vt);
// "" when the library follows every rule, else the first problem found,
// naming the type and member.
std::string ValidateLibrary(const LibraryModel& library);

// ASCII case-insensitive comparison, as the platform matches member names.
bool SameName(std::string_view a, std::string_view b);

}  // namespace snaphook::com
