/*
 * Checks a LibraryModel against the rules that encoding and decoding rely on, returning the first
 * problem as text or an empty string. ValidateLibrary checks the library-level fields, then runs
 * CheckType on each type and compares it with every earlier type for a repeated name or GUID.
 * CheckType sends interfaces through CheckInterface, CheckFunc and CheckParams, and coclasses
 * through CheckCoClass. Names are compared with SameName throughout, so uniqueness is
 * case-insensitive.
 */
#include "platform/com/typelib_model.h"

#include <algorithm>
#include <initializer_list>

#include "platform/com/variant.h"

namespace snaphook::com {
namespace {

constexpr size_t kMaxNameBytes = 255;

// Identifiers are 1 to 255 ASCII letters, digits or underscores and may not start with a digit:
// "_x1" passes, "1x" and "a-b" do not.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  if (name[0] >= '0' && name[0] <= '9') return false;
  return std::all_of(name.begin(), name.end(), word_char);
}

bool OneOf(unsigned value, std::initializer_list<unsigned> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

std::string Where(const TypeModel& type, const FuncModel* func = nullptr) {
  return func ? type.name + "." + func->name : type.name;
}

std::string CheckParams(const TypeModel& type, const FuncModel& func) {
  if (func.params.size() > kMaxInvokeParams) return Where(type, &func) + ": too many parameters";
  bool optional_seen = false;
  for (size_t i = 0; i < func.params.size(); ++i) {
    const ParamModel& param = func.params[i];
    const std::string where = Where(type, &func) + "(" + param.name + ")";
    if (!IsIdentifier(param.name)) return where + ": bad parameter name";
    for (size_t k = 0; k < i; ++k) {
      if (SameName(func.params[k].name, param.name)) return where + ": duplicate parameter name";
    }
    if (!IsSupportedParamType(param.vt)) return where + ": parameter type not supported";
    // PARAMFLAG_FLCID is not in this mask, so a parameter carrying it is refused.
    if (param.flags & ~(PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL | PARAMFLAG_FOPT)) {
      return where + ": unknown parameter flags";
    }
    const bool is_retval = param.flags & PARAMFLAG_FRETVAL;
    // A retval parameter must come last, be an out reference and belong to a method returning
    // HRESULT. It then skips the optional-ordering checks below, so (a, b optional VARIANT*, c
    // retval) is accepted.
    if (is_retval) {
      if (i + 1 != func.params.size()) return where + ": retval must be the last parameter";
      if (!(param.flags & PARAMFLAG_FOUT) || !(param.vt & VT_BYREF) || func.return_vt != VT_HRESULT) {
        return where + ": retval must be an out reference of a method returning HRESULT";
      }
      continue;
    }
    const bool is_optional = param.flags & PARAMFLAG_FOPT;
    // Optional parameters must be VARIANT* and must form a tail: in (a optional, b required) the
    // check fails at b.
    if (is_optional && param.vt != (VT_VARIANT | VT_BYREF)) return where + ": only VARIANT* may be optional";
    if (optional_seen && !is_optional) return where + ": a required parameter follows an optional one";
    optional_seen = optional_seen || is_optional;
  }
  return "";
}

std::string CheckFunc(const TypeModel& type, const FuncModel& func) {
  if (!IsIdentifier(func.name)) return Where(type) + ": bad member name '" + func.name + "'";
  if (!OneOf(func.invoke_kind, {INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF})) {
    return Where(type, &func) + ": bad invoke kind";
  }
  if (!OneOf(func.call_conv, {CC_CDECL, CC_STDCALL})) return Where(type, &func) + ": bad calling convention";
  // Slots 0 to 2 hold IUnknown's three methods and an IDispatch base adds four more, so a member's
  // slot starts at 3 or 7. CheckInterface has already limited the base to these two names.
  const int first_slot = type.base == "IDispatch" ? 7 : 3;
  if (func.vtable_slot < first_slot || func.vtable_slot > kMaxVtableSlot) {
    return Where(type, &func) + ": vtable slot out of range";
  }
  if (!OneOf(func.return_vt, {VT_HRESULT, VT_I4, VT_VOID})) return Where(type, &func) + ": return type not supported";
  return CheckParams(type, func);
}

// Two members may share a name or a DISPID only as the get and put halves of one property.
std::string CheckMemberClashes(const TypeModel& type) {
  for (size_t i = 0; i < type.funcs.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      const FuncModel& a = type.funcs[k];
      const FuncModel& b = type.funcs[i];
      const bool same_name = SameName(a.name, b.name);
      const bool same_id = a.dispid == b.dispid;
      // Every pair is compared, so the work is quadratic in members, bounded by kMaxFuncs. A
      // repeated vtable slot is refused even between the two halves of a property.
      if (a.vtable_slot == b.vtable_slot) return Where(type, &b) + ": vtable slot used twice";
      if (!same_name && !same_id) continue;
      // A shared name must come with a shared DISPID and vice versa, on two different property
      // kinds. Get Value and put Value both with DISPID 1 pass. The same pair with DISPIDs 1 and 2
      // fails, and so does a method sharing either one.
      if (same_name != same_id || a.invoke_kind == b.invoke_kind ||
          a.invoke_kind == INVOKE_FUNC || b.invoke_kind == INVOKE_FUNC) {
        return Where(type, &b) + ": name or DISPID clashes with " + a.name;
      }
    }
  }
  return "";
}

std::string CheckInterface(const TypeModel& type) {
  if (type.base != "IUnknown" && type.base != "IDispatch") return Where(type) + ": base must be IUnknown or IDispatch";
  if (type.kind == TKIND_DISPATCH && type.base != "IDispatch") return Where(type) + ": a dispatch interface derives from IDispatch";
  if (!type.impls.empty()) return Where(type) + ": an interface implements nothing";
  if (type.funcs.size() > kMaxFuncs) return Where(type) + ": too many members";
  for (const FuncModel& func : type.funcs) {
    std::string problem = CheckFunc(type, func);
    if (!problem.empty()) return problem;
  }
  return CheckMemberClashes(type);
}

const TypeModel* FindType(const LibraryModel& library, std::string_view name) {
  for (const TypeModel& type : library.types) {
    // Returns the first match in library order.
    if (SameName(type.name, name)) return &type;
  }
  return nullptr;
}

std::string CheckCoClass(const LibraryModel& library, const TypeModel& type) {
  if (!type.funcs.empty() || !type.base.empty()) return Where(type) + ": a coclass has no members or base";
  int defaults = 0;
  for (const ImplModel& impl : type.impls) {
    const TypeModel* target = FindType(library, impl.interface_name);
    // Each implemented name must resolve to a non-coclass type in this same library; imports are
    // not searched.
    if (!target || target->kind == TKIND_COCLASS) {
      return Where(type) + ": '" + impl.interface_name + "' is not an interface of this library";
    }
    if (impl.flags & ~(IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE | IMPLTYPEFLAG_FRESTRICTED)) {
      return Where(type) + ": unknown implementation flags";
    }
    // Only non-source defaults count, so one incoming default (flags 1) and one source default
    // (flags 3, FDEFAULT|FSOURCE) may coexist.
    if ((impl.flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) == IMPLTYPEFLAG_FDEFAULT) ++defaults;
  }
  if (defaults > 1) return Where(type) + ": more than one default interface";
  return "";
}

std::string CheckType(const LibraryModel& library, const TypeModel& type) {
  if (!IsIdentifier(type.name)) return "bad type name '" + type.name + "'";
  // A null GUID is refused; types are also looked up by GUID through GetTypeInfoOfGuid.
  if (type.guid == GUID_NULL) return Where(type) + ": missing uuid";
  switch (type.kind) {
    case TKIND_INTERFACE:
    case TKIND_DISPATCH:
      return CheckInterface(type);
    case TKIND_COCLASS:
      return CheckCoClass(library, type);
    default:
      return Where(type) + ": unknown type kind";
  }
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  // Only a-z are folded to upper case, so other bytes, including non-ASCII ones, must match
  // exactly; lengths must be equal first.
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

bool IsSupportedParamType(VARTYPE vt) {
  return OneOf(vt, {VT_BSTR, VT_I4, VT_UI4, VT_I2, VT_BOOL, VT_DISPATCH, VT_UNKNOWN, VT_BSTR | VT_BYREF,
                    VT_I4 | VT_BYREF, VT_BOOL | VT_BYREF, VT_VARIANT | VT_BYREF,
                    VT_DISPATCH | VT_BYREF, VT_UNKNOWN | VT_BYREF});
}

std::string ValidateLibrary(const LibraryModel& library) {
  if (!IsIdentifier(library.name)) return "bad library name '" + library.name + "'";
  if (library.libid == GUID_NULL) return "missing library uuid";
  if (!OneOf(library.syskind, {SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64})) return "bad system kind";
  if (library.lib_flags & ~(LIBFLAG_FRESTRICTED | LIBFLAG_FCONTROL | LIBFLAG_FHIDDEN | LIBFLAG_FHASDISKIMAGE)) {
    return "unknown library flags";
  }
  if (library.types.size() > kMaxTypes) return "too many types";
  // Each type is checked before it is compared with earlier ones, so a type that is both malformed
  // and duplicated reports the malformation. Names clash case-insensitively, GUIDs only when
  // exactly equal.
  for (size_t i = 0; i < library.types.size(); ++i) {
    const TypeModel& type = library.types[i];
    std::string problem = CheckType(library, type);
    if (!problem.empty()) return problem;
    for (size_t k = 0; k < i; ++k) {
      if (SameName(library.types[k].name, type.name)) return type.name + ": type name used twice";
      if (library.types[k].guid == type.guid) return type.name + ": uuid used twice";
    }
  }
  return "";
}

}  // namespace snaphook::com
