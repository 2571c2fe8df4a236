#pragma once
// The interfaces every object of this component model starts with. They are
// abstract classes without data or destructors, so that on the Itanium C++ ABI
// (Linux on x86-64 and arm64) an interface pointer points at a vtable whose
// slots come in declaration order: IUnknown's three, then IDispatch's four,
// so a dual interface's first own method is slot 7 (0-based), byte offset
// 7 * sizeof(void*) - the platform's layout. ITypeInfo::Invoke relies on it.
//
// Implementations may add virtual destructors; those slots come after the
// interface's own.

#include <cstddef>
#include <cstring>

#include "platform/com/guid.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"

namespace snaphook::com {

struct ITypeInfo;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  IUnknown() = default;
  ~IUnknown() = default;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err) = 0;

protected:
  ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(int lock) = 0;

protected:
  ~IClassFactory() = default;
};

struct ISupportErrorInfo : IUnknown {
  // S_OK when the object sets thread error information for failures of `iid`.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

protected:
  ~ISupportErrorInfo() = default;
};

constexpr int kIUnknownSlots = 3;
constexpr int kIDispatchSlots = 7;

// The 0-based vtable slot of a virtual member function, read from its
// pointer-to-member under the Itanium C++ ABI: on x86-64 a virtual member's
// pointer holds 1 + its byte offset in the vtable; the ARM variant keeps the
// plain offset and marks virtual members in the low bit of the adjustment.
// -1 for a non-virtual member.
template <typename Member>
int VtableSlotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(void*), "Itanium ABI member function pointer");
  ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof words);
#if defined(__aarch64__) || defined(__arm__)
  if ((words[1] & 1) == 0) return -1;
  return static_cast<int>(words[0] / static_cast<ptrdiff_t>(sizeof(void*)));
#else
  if ((words[0] & 1) == 0) return -1;
  return static_cast<int>((words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
#endif
}

}  // namespace snaphook::com
