/*
 * Serves a decoded LibraryModel through the platform's ITypeLib and ITypeInfo interfaces.
 * LoadTypeLibFromMemory decodes the bytes and wraps the model in a TTypeLib. Each GetTypeInfo call
 * creates a new TTypeInfo that holds a library reference and a type index, and reads its TypeModel
 * through the library on every call. Attribute and description structures are heap blocks that the
 * caller returns through the matching Release method. Impl types refer to other types by their
 * library index, which GetRefTypeInfo feeds back into GetTypeInfo.
 */
#include "platform/com/typelib.h"

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_invoke.h"
#include "platform/com/reference_count.h"
#include "platform/com/typelib_blob.h"

namespace snaphook::com {
namespace {

// Fills an optional BSTR out parameter.
HRESULT CopyOut(const std::string& text, BSTR* out) {
  // A null out pointer means the caller does not want this string.
  if (!out) return S_OK;
  *out = BstrFromUtf8(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT Documentation(const std::string& name, const std::string& help, DWORD context,
                      const std::string& help_file, BSTR* name_out, BSTR* doc_out,
                      DWORD* context_out, BSTR* help_file_out) {
  if (context_out) *context_out = context;
  // The strings are filled in order, name, doc, then help file, and filling stops at the first
  // failure.
  HRESULT hr = CopyOut(name, name_out);
  if (SUCCEEDED(hr)) hr = CopyOut(help, doc_out);
  if (SUCCEEDED(hr)) hr = CopyOut(help_file, help_file_out);
  return hr;
}

// A FUNCDESC with the parameter array it points to; handed out whole and
// deleted by ReleaseFuncDesc through its first member.
struct FuncDescBlock {
  // ReleaseFuncDesc casts the FUNCDESC pointer back to the block, so desc has to stay the first
  // member.
  FUNCDESC desc;
  // This array owns the ELEMDESCs that desc points to, so both must live and die together.
  std::vector<ELEMDESC> params;
};
static_assert(std::is_standard_layout_v<FUNCDESC>);

class TTypeLib;

class TTypeInfo final : public ITypeInfo {
public:
  TTypeInfo(TTypeLib* library, UINT index);
  ~TTypeInfo();

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_ITypeInfo) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return references_.Add(); }
  ULONG Release() override { return references_.Release(this); }

  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  void ReleaseFuncDesc(FUNCDESC* desc) override { delete reinterpret_cast<FuncDescBlock*>(desc); }
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT max_names, UINT* count) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
  HRESULT GetImplTypeFlags(UINT index, int* flags) override;
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep_info, UINT* arg_err) override {
    // The invocation is driven entirely by this type's model.
    return InvokeThroughVtable(Type(), instance, id, flags, params, result, excep_info, arg_err);
  }
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context,
                           BSTR* help_file) override;
  HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override;

private:
  const TypeModel& Type() const;
  // The first member with the id wins. For a property pair that shares a dispid, this is whichever
  // half is listed first.
  const FuncModel* FindMember(MEMBERID id) const {
    for (const FuncModel& func : Type().funcs) {
      if (func.dispid == id) return &func;
    }
    return nullptr;
  }

  TReferenceCount references_;
  // The reference taken in the constructor keeps the model alive for as long as this object
  // exists.
  TTypeLib* library_;  // holds a reference
  UINT index_;
};

class TTypeLib final : public ITypeLib {
public:
  explicit TTypeLib(LibraryModel model) : model_(std::move(model)) {}

  const LibraryModel& Model() const { return model_; }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_ITypeLib) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return references_.Add(); }
  ULONG Release() override { return references_.Release(this); }

  UINT GetTypeInfoCount() override { return static_cast<UINT>(model_.types.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (index >= model_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = new (std::nothrow) TTypeInfo(this, index);
    return *info ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    if (index >= model_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = static_cast<TYPEKIND>(model_.types[index].kind);
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    for (size_t i = 0; i < model_.types.size(); ++i) {
      // The first type whose guid matches is returned.
      if (model_.types[i].guid == guid) return GetTypeInfo(static_cast<UINT>(i), info);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    *attr = new (std::nothrow) TLIBATTR{model_.libid, model_.lcid, static_cast<SYSKIND>(model_.syskind),
                                        model_.major, model_.minor, model_.lib_flags};
    return *attr ? S_OK : E_OUTOFMEMORY;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }
  HRESULT GetDocumentation(int index, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) override {
    // Index -1 describes the library itself. Types are documented with the library's help file.
    if (index == -1) {
      return Documentation(model_.name, model_.help, model_.help_context, model_.help_file, name, doc,
                           help_context, help_file);
    }
    if (index < 0 || static_cast<size_t>(index) >= model_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    const TypeModel& type = model_.types[static_cast<size_t>(index)];
    return Documentation(type.name, type.help, type.help_context, model_.help_file, name, doc,
                         help_context, help_file);
  }

private:
  friend class com::TReferenceCount;  // the last Release deletes the library
  // The destructor is private, so these objects can only be destroyed by their last Release.
  ~TTypeLib() = default;

  TReferenceCount references_;
  LibraryModel model_;
};

TTypeInfo::TTypeInfo(TTypeLib* library, UINT index) : library_(library), index_(index) { library_->AddRef(); }
TTypeInfo::~TTypeInfo() { library_->Release(); }

const TypeModel& TTypeInfo::Type() const { return library_->Model().types[index_]; }

HRESULT TTypeInfo::GetTypeAttr(TYPEATTR** attr) {
  if (!attr) return E_INVALIDARG;
  const TypeModel& type = Type();
  // The base determines the inherited slots: IDispatch or IUnknown. An empty base starts from
  // none, and any other base name is sized like IUnknown.
  int last_slot = type.base == "IDispatch" ? kIDispatchSlots - 1 : type.base.empty() ? -1 : kIUnknownSlots - 1;
  // The vtable size follows the highest slot: a highest slot of 9 gives (9 + 1) * sizeof(void*),
  // which is 80 bytes with 8-byte pointers.
  for (const FuncModel& func : type.funcs) last_slot = std::max<int>(last_slot, func.vtable_slot);
  *attr = new (std::nothrow) TYPEATTR{type.guid,
                                      library_->Model().lcid,
                                      MEMBERID_NIL,
                                      MEMBERID_NIL,
                                      static_cast<TYPEKIND>(type.kind),
                                      static_cast<WORD>(type.funcs.size()),
                                      0,
                                      static_cast<WORD>(type.impls.size()),
                                      static_cast<WORD>((last_slot + 1) * sizeof(void*)),
                                      type.type_flags,
                                      type.major,
                                      type.minor};
  return *attr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TTypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (!desc) return E_INVALIDARG;
  *desc = nullptr;
  const TypeModel& type = Type();
  if (index >= type.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const FuncModel& func = type.funcs[index];
  // The unique_ptr frees the block on every early return. Ownership passes to the caller only at
  // the release below.
  auto block = std::unique_ptr<FuncDescBlock>(new (std::nothrow) FuncDescBlock);
  if (!block) return E_OUTOFMEMORY;
  int16_t optional = 0;
  for (const ParamModel& param : func.params) {
    block->params.push_back({param.vt, param.flags});
    if (param.flags & PARAMFLAG_FOPT) ++optional;
  }
  block->desc = FUNCDESC{func.dispid,
                         static_cast<INVOKEKIND>(func.invoke_kind),
                         static_cast<CALLCONV>(func.call_conv),
                         static_cast<int16_t>(func.params.size()),
                         optional,
                         static_cast<int16_t>(func.vtable_slot * sizeof(void*)),
                         func.func_flags,
                         ELEMDESC{func.return_vt, 0},
                         block->params.empty() ? nullptr : block->params.data()};
  *desc = &block.release()->desc;
  return S_OK;
}

HRESULT TTypeInfo::GetNames(MEMBERID id, BSTR* names, UINT max_names, UINT* count) {
  if (!names || !count) return E_INVALIDARG;
  *count = 0;
  const FuncModel* func = FindMember(id);
  if (!func) return TYPE_E_ELEMENTNOTFOUND;
  // The member name comes first, then the parameter names in declaration order, cut off at
  // max_names. *count tells the caller how many BSTRs it now owns.
  std::vector<const std::string*> all{&func->name};
  for (const ParamModel& param : func->params) all.push_back(&param.name);
  for (const std::string* name : all) {
    if (*count >= max_names) break;
    HRESULT hr = CopyOut(*name, &names[*count]);
    if (FAILED(hr)) return hr;
    ++*count;
  }
  return S_OK;
}

HRESULT TTypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
  if (!ref) return E_INVALIDARG;
  const TypeModel& type = Type();
  if (index >= type.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  const auto& types = library_->Model().types;
  for (size_t i = 0; i < types.size(); ++i) {
    if (SameName(types[i].name, type.impls[index].interface_name)) {
      *ref = static_cast<HREFTYPE>(i);
      return S_OK;
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;  // unreachable for a validated library
}

HRESULT TTypeInfo::GetImplTypeFlags(UINT index, int* flags) {
  if (!flags) return E_INVALIDARG;
  const TypeModel& type = Type();
  if (index >= type.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *flags = type.impls[index].flags;
  return S_OK;
}

HRESULT TTypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) { return library_->GetTypeInfo(ref, info); }

HRESULT TTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  if (count == 0) return S_OK;
  // Every id starts as unknown, so names that do not match stay DISPID_UNKNOWN while the rest are
  // still filled in.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  // A null name is matched as the empty string.
  const std::string member = names[0] ? Utf16ToUtf8(names[0]) : std::string();
  const FuncModel* func = nullptr;
  for (const FuncModel& candidate : Type().funcs) {
    if (SameName(candidate.name, member)) {
      func = &candidate;
      break;
    }
  }
  if (!func) return DISP_E_UNKNOWNNAME;
  ids[0] = func->dispid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    const std::string name = names[i] ? Utf16ToUtf8(names[i]) : std::string();
    for (size_t p = 0; p < func->params.size(); ++p) {
      // A parameter's id is its zero-based position; if two parameters share a name, the later one
      // wins.
      if (SameName(func->params[p].name, name)) ids[i] = static_cast<MEMBERID>(p);
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TTypeInfo::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) {
  const std::string& file = library_->Model().help_file;
  // MEMBERID_NIL asks for the type itself rather than one of its members.
  if (id == MEMBERID_NIL) {
    const TypeModel& type = Type();
    return Documentation(type.name, type.help, type.help_context, file, name, doc, help_context, help_file);
  }
  const FuncModel* func = FindMember(id);
  if (!func) return TYPE_E_ELEMENTNOTFOUND;
  return Documentation(func->name, func->help, func->help_context, file, name, doc, help_context, help_file);
}

HRESULT TTypeInfo::GetContainingTypeLib(ITypeLib** library, UINT* index) {
  // Both outs are optional. The library handed out gets its own reference, which the caller
  // releases.
  if (library) {
    library_->AddRef();
    *library = library_;
  }
  if (index) *index = index_;
  return S_OK;
}

}  // namespace

HRESULT LoadTypeLibFromMemory(std::span<const uint8_t> bytes, ITypeLib** library) {
  if (!library) return E_INVALIDARG;
  *library = nullptr;
  DecodeResult decoded;
  try {
    decoded = DecodeLibrary(bytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  switch (decoded.error) {
    case DecodeError::None: break;
    case DecodeError::NotATypeLib:
    // Both unknown data and an unknown version are reported as an unsupported format.
    case DecodeError::UnsupportedVersion: return TYPE_E_UNSUPFORMAT;
    case DecodeError::Corrupt: return TYPE_E_INVDATAREAD;
  }
  *library = new (std::nothrow) TTypeLib(std::move(*decoded.library));
  return *library ? S_OK : E_OUTOFMEMORY;
}

HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
  // Both helpers forward to the given type info and return E_INVALIDARG when it is null.
  return info ? info->GetIDsOfNames(names, count, ids) : E_INVALIDARG;
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err) {
  return info ? info->Invoke(instance, id, flags, params, result, excep_info, arg_err) : E_INVALIDARG;
}

}  // namespace snaphook::com
