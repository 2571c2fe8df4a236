/*
 * Performs a late-bound call described by a TypeModel. It finds the FuncModel for the member id
 * and invoke flags, then checks the named arguments. It converts each VARIANT argument into one
 * machine word, or refuses it with a DISP_E code and the argument's position. The words go to the
 * vtable slot through a caller chosen by argument count. Afterwards the retval is moved into the
 * result, a failing HRESULT is turned into DISP_E_EXCEPTION filled from the thread's error info,
 * or an I4 return value is reported.
 */
#include "platform/com/dispatch_invoke.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/unknown.h"

namespace snaphook::com {
namespace {

using Word = uintptr_t;

// --- calling a vtable slot -------------------------------------------------
// Every supported parameter travels in one integer register (pointers,
// 32-bit and 16-bit integers), and `this` comes first, so under the Itanium
// C++ ABI on x86-64 and arm64 a member function with N such parameters can be
// called as a plain function of N + 1 register-sized arguments. One caller
// per arity keeps the casts in one place.
using SlotCaller = HRESULT (*)(void* function, void* self, const Word* words);

#if defined(__clang__)
// The slot is called through a function type that differs from its declared member type, which
// clang's function sanitizer would flag.
#define SNAPHOOK_NO_SANITIZE_FUNCTION __attribute__((no_sanitize("function")))
#else
#define SNAPHOOK_NO_SANITIZE_FUNCTION
#endif

// decltype(static_cast<void>(I), Word{}) is Word for each index, so the cast type has exactly one
// Word parameter per argument after self.
template <size_t... I>
SNAPHOOK_NO_SANITIZE_FUNCTION HRESULT CallWithIndices(void* function, void* self,
                                                      [[maybe_unused]] const Word* words,
                                                      std::index_sequence<I...>) {
  using Function = HRESULT (*)(void*, decltype(static_cast<void>(I), Word{})...);
  return reinterpret_cast<Function>(function)(self, words[I]...);
}

template <size_t N>
HRESULT CallArity(void* function, void* self, const Word* words) {
  return CallWithIndices(function, self, words, std::make_index_sequence<N>{});
}

template <size_t... N>
constexpr std::array<SlotCaller, sizeof...(N)> MakeCallers(std::index_sequence<N...>) {
  return {&CallArity<N>...};
}

// Entry N calls with N words; the table covers 0 through kMaxInvokeParams arguments.
constexpr auto kCallers = MakeCallers(std::make_index_sequence<kMaxInvokeParams + 1>{});

HRESULT CallSlot(void* instance, int slot, const Word* words, size_t count) {
  // The object's first word is its vtable pointer, and the slot index comes from the type model.
  void** vtable = *static_cast<void***>(instance);
  return kCallers[count](vtable[slot], instance, words);
}

// --- argument coercion -----------------------------------------------------

// The value a by-reference VARIANT* argument points to, or the argument itself.
const VARIANT& Dereferenced(const VARIANT& arg) {
  // Only one level of VARIANT* reference is followed.
  return (arg.vt == (VT_VARIANT | VT_BYREF) && arg.pvarVal) ? *arg.pvarVal : arg;
}

std::optional<int64_t> IntegerOf(const VARIANT& arg) {
  const VARIANT& v = Dereferenced(arg);
  const bool byref = v.vt & VT_BYREF;
  // A by-reference variant with a null pointer is not an integer.
  if (byref && !v.byref) return std::nullopt;
  switch (v.vt & ~VT_BYREF) {
    // VT_I1 is read through the unsigned byte field and made signed, so 0xFF gives −1.
    case VT_I1: return static_cast<int8_t>(byref ? *v.pbVal : v.bVal);
    case VT_UI1: return byref ? *v.pbVal : v.bVal;
    case VT_I2: return byref ? *v.piVal : v.iVal;
    // VT_UI2 shares the 16-bit signed field, so a stored −1 reads as 65535.
    case VT_UI2: return static_cast<uint16_t>(byref ? *v.piVal : v.iVal);
    case VT_I4: case VT_INT: return byref ? *v.plVal : v.lVal;
    case VT_UI4: case VT_UINT: return static_cast<uint32_t>(byref ? *v.plVal : v.lVal);
    default: return std::nullopt;
  }
}

// A coerced argument, or the HRESULT that refuses it.
struct Coerced {
  HRESULT hr = S_OK;
  Word word = 0;
};

Coerced Refuse(HRESULT hr) { return {hr, 0}; }
template <typename T>
Coerced Pass(T value) {
  Word word = 0;
  std::memcpy(&word, &value, sizeof value);
  return {S_OK, word};
}

Coerced CoerceInteger(const VARIANT& arg, VARTYPE target) {
  auto value = IntegerOf(arg);
  if (!value) return Refuse(DISP_E_TYPEMISMATCH);
  // Any target other than VT_I2 and VT_I4 is checked against 0..UINT32_MAX; for example, 70000
  // passed for VT_I2 is refused with DISP_E_OVERFLOW.
  const bool fits = target == VT_I2   ? *value >= INT16_MIN && *value <= INT16_MAX
                    : target == VT_I4 ? *value >= INT32_MIN && *value <= INT32_MAX
                                      : *value >= 0 && *value <= UINT32_MAX;
  if (!fits) return Refuse(DISP_E_OVERFLOW);
  // Negative values keep their two's-complement low bits: −1 for VT_I4 becomes 0xFFFFFFFF, which
  // the callee reads as −1.
  return Pass(static_cast<uint32_t>(*value));
}

Coerced CoerceByValue(const VARIANT& arg, VARTYPE target) {
  const VARIANT& v = Dereferenced(arg);
  const bool byref = v.vt & VT_BYREF;
  if (byref && !v.byref) return Refuse(DISP_E_TYPEMISMATCH);
  const VARTYPE base = v.vt & ~VT_BYREF;
  switch (target) {
    case VT_BSTR:
      if (base != VT_BSTR) return Refuse(DISP_E_TYPEMISMATCH);
      return Pass(byref ? *v.pbstrVal : v.bstrVal);
    case VT_BOOL:
      if (base != VT_BOOL) return Refuse(DISP_E_TYPEMISMATCH);
      // VARIANT_BOOL stays 16 bits wide, so true (−1) passes as 0xFFFF.
      return Pass(static_cast<uint16_t>(byref ? *v.pboolVal : v.boolVal));
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // An IDispatch pointer is an IUnknown pointer of the same object.
      if (base != target && !(target == VT_UNKNOWN && base == VT_DISPATCH)) return Refuse(DISP_E_TYPEMISMATCH);
      if (base == VT_DISPATCH) return Pass(byref ? *v.ppdispVal : v.pdispVal);
      return Pass(byref ? *v.ppunkVal : v.punkVal);
    default:
      // Integer targets go through IntegerOf, which widens any integer variant type and then
      // range-checks it.
      return CoerceInteger(arg, target);
  }
}

Coerced CoerceByReference(VARIANT& arg, VARTYPE target) {
  if (target == (VT_VARIANT | VT_BYREF)) {
    // A VARIANT* parameter gets the referenced variant when the argument is a reference, otherwise
    // the argument variant itself.
    return Pass(arg.vt == (VT_VARIANT | VT_BYREF) && arg.pvarVal ? arg.pvarVal : &arg);
  }
  // An exact by-reference match passes the caller's own pointer, so the callee writes straight
  // into the caller's storage.
  if (arg.vt == target && arg.byref) return Pass(arg.byref);
  // A reference to a variant holding the right type lends the variant's own field.
  if (arg.vt == (VT_VARIANT | VT_BYREF) && arg.pvarVal && arg.pvarVal->vt == (target & ~VT_BYREF)) {
    // The address of llVal is the start of the variant's value union, so the callee writes into
    // the referenced variant's value field.
    return Pass(static_cast<void*>(&arg.pvarVal->llVal));
  }
  return Refuse(DISP_E_TYPEMISMATCH);
}

// The marker a caller puts in an argument slot to skip an optional argument.
bool IsMissing(const VARIANT& arg) { return arg.vt == VT_ERROR && arg.scode == DISP_E_PARAMNOTFOUND; }

// --- member lookup and the call -------------------------------------------

const FuncModel* FindFunc(const TypeModel& type, MEMBERID id, WORD flags) {
  for (const FuncModel& func : type.funcs) {
    // The first function with this dispid and any of the requested invoke bits wins.
    if (func.dispid == id && (func.invoke_kind & flags)) return &func;
  }
  return nullptr;
}

HRESULT CheckNamedArgs(const FuncModel& func, const DISPPARAMS& params) {
  if (params.cNamedArgs == 0) return S_OK;
  const bool is_put = func.invoke_kind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF);
  // The only named argument accepted is the single DISPID_PROPERTYPUT that marks the value of a
  // property put.
  if (is_put && params.cNamedArgs == 1 && params.rgdispidNamedArgs &&
      params.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT) {
    return S_OK;
  }
  return DISP_E_NONAMEDARGS;
}

// Storage for a retval out parameter: a variant for VARIANT*, else the
// variant's value field, which is wide enough for every supported type.
struct RetvalSlot {
  VARTYPE base = VT_EMPTY;
  VARIANT value{};
};

void DeliverRetval(RetvalSlot& slot, VARIANT* result) {
  VARIANT value = slot.value;
  // For a typed retval the callee filled only the value field, so vt is set here; a VARIANT retval
  // already carries its own vt.
  if (slot.base != VT_VARIANT) value.vt = slot.base;
  if (result) {
    *result = value;
  } else {
    // With no result pointer the value is cleared so that a returned BSTR or interface is not
    // leaked.
    VariantClear(&value);
  }
}

// The method failed: report it the way the platform's dispatcher does.
HRESULT ReportFailure(const TypeModel& type, void* instance, HRESULT hr, EXCEPINFO* excep_info) {
  if (!excep_info) return hr;
  *excep_info = EXCEPINFO{};
  excep_info->scode = hr;
  auto* object = static_cast<IUnknown*>(instance);
  ISupportErrorInfo* support = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
    IErrorInfo* info = nullptr;
    // Error details are copied only when the object says this interface supports error info;
    // GetErrorInfo also removes the thread's pending error.
    if (support->InterfaceSupportsErrorInfo(type.guid) == S_OK && GetErrorInfo(0, &info) == S_OK) {
      info->GetSource(&excep_info->bstrSource);
      info->GetDescription(&excep_info->bstrDescription);
      info->GetHelpFile(&excep_info->bstrHelpFile);
      info->GetHelpContext(&excep_info->dwHelpContext);
      info->Release();
    }
    support->Release();
  }
  // The caller sees DISP_E_EXCEPTION, and scode holds the method's own HRESULT.
  return DISP_E_EXCEPTION;
}

struct PreparedCall {
  std::array<Word, kMaxInvokeParams> words{};
  size_t count = 0;
  VARIANT missing{};  // what an omitted optional VARIANT* argument points to
  RetvalSlot retval;
  bool has_retval = false;
};

HRESULT PrepareArguments(const FuncModel& func, DISPPARAMS& params, PreparedCall& call, UINT* arg_err) {
  // A retval parameter is only recognized as the last parameter, and it is filled by the callee
  // rather than passed by the caller.
  call.has_retval = !func.params.empty() && (func.params.back().flags & PARAMFLAG_FRETVAL);
  const size_t inputs = func.params.size() - (call.has_retval ? 1 : 0);
  size_t required = 0;
  while (required < inputs && !(func.params[required].flags & PARAMFLAG_FOPT)) ++required;
  if (params.cArgs < required || params.cArgs > inputs) return DISP_E_BADPARAMCOUNT;
  if (params.cArgs > 0 && !params.rgvarg) return E_INVALIDARG;
  call.missing.vt = VT_ERROR;
  call.missing.scode = DISP_E_PARAMNOTFOUND;
  for (size_t i = 0; i < inputs; ++i) {
    const VARTYPE target = func.params[i].vt;
    // Omitted trailing arguments all point at one VT_ERROR/DISP_E_PARAMNOTFOUND variant that lives
    // as long as the call.
    if (i >= params.cArgs) {
      call.words[call.count++] = reinterpret_cast<Word>(&call.missing);
      continue;
    }
    // rgvarg holds the arguments in reverse order: with cArgs 3, parameter 0 is rgvarg[2] and
    // parameter 2 is rgvarg[0].
    const UINT position = params.cArgs - 1 - static_cast<UINT>(i);
    VARIANT& arg = params.rgvarg[position];
    Coerced coerced;
    // An explicit missing marker is only allowed in an optional parameter.
    if (IsMissing(arg) && !(func.params[i].flags & PARAMFLAG_FOPT)) {
      coerced = Refuse(DISP_E_PARAMNOTOPTIONAL);
    } else {
      coerced = (target & VT_BYREF) ? CoerceByReference(arg, target) : CoerceByValue(arg, target);
    }
    if (FAILED(coerced.hr)) {
      // arg_err reports the index into rgvarg, not the parameter index.
      if (arg_err) *arg_err = position;
      return coerced.hr;
    }
    call.words[call.count++] = coerced.word;
  }
  if (call.has_retval) {
    call.retval.base = func.params.back().vt & ~VT_BYREF;
    VariantInit(&call.retval.value);
    // Typed retvals get the value union of the slot's variant as storage, and a VARIANT retval
    // gets the whole variant.
    void* storage = call.retval.base == VT_VARIANT ? static_cast<void*>(&call.retval.value)
                                                   : static_cast<void*>(&call.retval.value.llVal);
    call.words[call.count++] = reinterpret_cast<Word>(storage);
  }
  return S_OK;
}

}  // namespace

HRESULT InvokeThroughVtable(const TypeModel& type, void* instance, MEMBERID id, WORD flags,
                            DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep_info,
                            UINT* arg_err) {
  if (!instance || !params) return E_INVALIDARG;
  const FuncModel* func = FindFunc(type, id, flags);
  if (!func) return DISP_E_MEMBERNOTFOUND;
  HRESULT hr = CheckNamedArgs(*func, *params);
  if (FAILED(hr)) return hr;
  PreparedCall call;
  hr = PrepareArguments(*func, *params, call, arg_err);
  if (FAILED(hr)) return hr;

  const HRESULT returned = CallSlot(instance, func->vtable_slot, call.words.data(), call.count);
  // A failing HRESULT skips retval delivery, so result is left untouched.
  if (func->return_vt == VT_HRESULT && FAILED(returned)) return ReportFailure(type, instance, returned, excep_info);
  if (call.has_retval) {
    DeliverRetval(call.retval, result);
  } else if (result && func->return_vt == VT_I4) {
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = returned;
  }
  // A method that does not return an HRESULT counts as having succeeded.
  return func->return_vt == VT_HRESULT ? returned : S_OK;
}

}  // namespace snaphook::com
