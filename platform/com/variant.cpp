/*
 * Manages the lifetime of VARIANT values and EXCEPINFO records. Every entry point first checks the
 * type tag against the set this layer knows and returns DISP_E_BADVARTYPE before touching anything
 * else. Clearing frees what a variant owns, which is a string or one interface reference, and
 * resets it to VT_EMPTY. VariantCopy clears the destination first and then gives it its own string
 * copy or an extra reference. VariantCopyInd resolves one level of reference and then hands the
 * result to VariantCopy.
 */
#include "platform/com/variant.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

namespace snaphook::com {
namespace {

// VT_VARIANT is absent, so a plain, non-reference VT_VARIANT is refused.
bool IsKnownBaseType(VARTYPE base) {
  switch (base) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsKnownType(VARTYPE vt) {
  // An array flag rejects the type whatever else is set.
  if (vt & VT_ARRAY) return false;
  if (vt & VT_BYREF) {
    const VARTYPE base = vt & ~VT_BYREF;
    // A reference may point to a variant or to any known base type except VT_EMPTY and VT_NULL:
    // VT_BYREF|VT_I4 (0x4003) passes, VT_BYREF|VT_EMPTY (0x4000) does not.
    return base == VT_VARIANT || (base != VT_EMPTY && base != VT_NULL && IsKnownBaseType(base));
  }
  return IsKnownBaseType(vt);
}

// Bytes of the value a by-reference variant points to.
size_t ValueBytes(VARTYPE base) {
  switch (base) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: return 4;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    // The eight-byte case covers VT_R8, VT_I8, VT_UI8, VT_CY and VT_DATE.
    default: return 8;
  }
}

}  // namespace

void VariantInit(VARIANT* value) {
  if (!value) return;
  value->vt = VT_EMPTY;
  value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
  // Zeroing the two-pointer record member clears the whole union, so no stale bytes remain in the
  // value.
  value->record = {nullptr, nullptr};
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  if (!IsKnownType(value->vt)) return DISP_E_BADVARTYPE;
  if (value->vt == VT_BSTR) {
    // Only a plain VT_BSTR owns its string; by-reference variants own nothing and are only reset.
    SysFreeString(value->bstrVal);
  } else if ((value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN) && value->punkVal) {
    value->vt == VT_DISPATCH ? value->pdispVal->Release() : value->punkVal->Release();
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  // Without this early return, clearing `dest` would free the string or reference the copy is
  // about to read.
  if (dest == source) return S_OK;
  if (!IsKnownType(source->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  // The bitwise copy carries scalars and by-reference pointers as they are; only owned resources
  // are adjusted below.
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    // `dest` was already cleared, so on this failure it is left VT_EMPTY.
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (source->vt == VT_DISPATCH && source->pdispVal) {
    source->pdispVal->AddRef();
  } else if (source->vt == VT_UNKNOWN && source->punkVal) {
    source->punkVal->AddRef();
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (!(source->vt & VT_BYREF)) return VariantCopy(dest, source);
  if (!IsKnownType(source->vt) || !source->byref) return DISP_E_BADVARTYPE;
  const VARTYPE base = source->vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    // A reference to a variant that is itself a reference goes no deeper, as on the platform.
    if (source->pvarVal->vt & VT_BYREF) return E_INVALIDARG;
    return VariantCopy(dest, source->pvarVal);
  }
  VARIANT value;
  VariantInit(&value);
  value.vt = base;
  // Copies only the pointee's width into the start of the zeroed union, e.g. 2 bytes into iVal for
  // VT_BYREF|VT_I2. VariantCopy then duplicates a string or adds a reference, so the pointee
  // itself is left unchanged.
  std::memcpy(&value.llVal, source->byref, ValueBytes(base));
  return VariantCopy(dest, &value);
}

void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  *info = EXCEPINFO{};
}

}  // namespace snaphook::com
