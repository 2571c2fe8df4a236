#pragma once
// Type libraries and type information, read from the byte form that tlbc
// compiles and snaphook_embed_typelib builds into a library
// (platform/com/README.md). The interfaces offer the part of the platform's
// ITypeLib and ITypeInfo that automation servers use: counts, lookup by index
// and by GUID, attributes, documentation, name-to-DISPID mapping and Invoke
// through the vtable. Their own vtable order is this layer's, not the
// platform's: nothing outside this process calls them.

#include <cstdint>
#include <span>

#include "platform/com/typelib_model.h"
#include "platform/com/unknown.h"

namespace snaphook::com {

struct ITypeLib;

using HREFTYPE = DWORD;
constexpr MEMBERID MEMBERID_NIL = -1;

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;  // bytes of the vtable up to the last member
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};

struct ELEMDESC {
  VARTYPE vt;  // VT_BYREF marks a pointer parameter (BSTR* is VT_BSTR | VT_BYREF)
  WORD wParamFlags;
};

struct FUNCDESC {
  MEMBERID memid;
  INVOKEKIND invkind;
  CALLCONV callconv;
  int16_t cParams;
  int16_t cParamsOpt;
  int16_t oVft;  // byte offset of the method in the vtable
  WORD wFuncFlags;
  ELEMDESC elemdescFunc;
  ELEMDESC* lprgelemdescParam;
};

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  // The member's name followed by its parameter names.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT max_names, UINT* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, int* flags) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  // names[0] is a member (any case); further names are its parameters, mapped
  // to their positions. Unknown names give DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  // Calls the member on `instance` (a pointer to this interface) through the
  // vtable slot that the type library records; see platform/com/README.md.
  virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err) = 0;
  // MEMBERID_NIL documents the type itself. Any out pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context,
                                   BSTR* help_file) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;

protected:
  ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  // TYPE_E_ELEMENTNOTFOUND for an index past the end.
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
  // Index -1 documents the library itself. Any out pointer may be null.
  virtual HRESULT GetDocumentation(int index, BSTR* name, BSTR* doc, DWORD* help_context,
                                   BSTR* help_file) = 0;

protected:
  ~ITypeLib() = default;
};

// Reads a type library from its bytes (copied; the span may go away).
// TYPE_E_UNSUPFORMAT when the bytes are not a type library of a known format
// version, TYPE_E_INVDATAREAD when they are damaged.
HRESULT LoadTypeLibFromMemory(std::span<const uint8_t> bytes, ITypeLib** library);

// The platform's helpers for an IDispatch implemented from type information:
// GetIDsOfNames and Invoke of the object forward here with the interface's
// ITypeInfo and the interface pointer.
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err);

}  // namespace snaphook::com
