/*
 * Keeps the per-thread error object used for rich error reporting. TErrorObject stores the GUID,
 * source, description, help file and help context set through ICreateErrorInfo and hands them back
 * through IErrorInfo. A thread_local slot holds one reference to the current thread's error:
 * SetErrorInfo replaces it, and GetErrorInfo hands it to the caller and empties the slot.
 * SetThreadErrorInfo builds an object, fills it and installs it in one call.
 */
#include "platform/com/error_info.h"

#include <atomic>
#include <new>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/reference_count.h"

namespace snaphook::com {
namespace {

// Copies `text` into a new BSTR for an out parameter.
HRESULT CopyOut(const std::u16string& text, BSTR* out) {
  // Each getter returns a fresh BSTR that the caller must free.
  if (!out) return E_INVALIDARG;
  *out = BstrFromUtf16(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string FromOleString(LPCOLESTR text) { return text ? std::u16string(text) : std::u16string(); }

class TErrorObject final : public IErrorInfo, public ICreateErrorInfo {
public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // IUnknown is answered through the IErrorInfo base, so both queries give the same identity
    // pointer.
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
    } else if (iid == IID_ICreateErrorInfo) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return references_.Add(); }
  ULONG Release() override { return references_.Release(this); }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return CopyOut(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return CopyOut(description_, description); }
  HRESULT GetHelpFile(BSTR* help_file) override { return CopyOut(help_file_, help_file); }
  HRESULT GetHelpContext(DWORD* help_context) override {
    if (!help_context) return E_INVALIDARG;
    *help_context = help_context_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPCOLESTR source) override { return Assign(source_, source); }
  HRESULT SetDescription(LPCOLESTR description) override { return Assign(description_, description); }
  HRESULT SetHelpFile(LPCOLESTR help_file) override { return Assign(help_file_, help_file); }
  HRESULT SetHelpContext(DWORD help_context) override {
    help_context_ = help_context;
    return S_OK;
  }

private:
  // Turns an allocation failure while copying into E_OUTOFMEMORY instead of an exception leaving
  // the interface method; a null text stores an empty string.
  static HRESULT Assign(std::u16string& field, LPCOLESTR text) {
    try {
      field = FromOleString(text);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  TReferenceCount references_;
  GUID guid_;
  std::u16string source_;
  std::u16string description_;
  std::u16string help_file_;
  DWORD help_context_ = 0;
};

// The slot owns one reference; it is released when the thread ends.
struct ThreadErrorSlot {
  IErrorInfo* info = nullptr;
  ~ThreadErrorSlot() {
    if (info) info->Release();
  }
};

ThreadErrorSlot& CurrentSlot() {
  // thread_local, so each thread's error is separate and its reference is released when that
  // thread exits.
  thread_local ThreadErrorSlot slot;
  return slot;
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  auto* object = new (std::nothrow) TErrorObject;
  *info = object ? static_cast<ICreateErrorInfo*>(object) : nullptr;
  return object ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  ThreadErrorSlot& slot = CurrentSlot();
  // The new object gains its reference before the old one is released, so setting the object
  // already in the slot never drops it to zero.
  if (info) info->AddRef();
  IErrorInfo* old = slot.info;
  slot.info = info;
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  ThreadErrorSlot& slot = CurrentSlot();
  *info = slot.info;
  slot.info = nullptr;
  return *info ? S_OK : S_FALSE;
}

HRESULT SetThreadErrorInfo(REFGUID guid, const std::u16string& source,
                           const std::u16string& description, const std::u16string& help_file,
                           DWORD help_context) {
  ICreateErrorInfo* create = nullptr;
  HRESULT hr = CreateErrorInfo(&create);
  if (FAILED(hr)) return hr;
  // Setter results are not checked, so an allocation failure here leaves that field empty rather
  // than failing the call.
  create->SetGUID(guid);
  create->SetSource(source.c_str());
  create->SetDescription(description.c_str());
  create->SetHelpFile(help_file.c_str());
  create->SetHelpContext(help_context);
  IErrorInfo* info = nullptr;
  // QueryInterface adds the reference that info holds, so releasing create still leaves the object
  // alive.
  hr = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  create->Release();
  if (FAILED(hr)) return hr;
  hr = SetErrorInfo(0, info);
  // SetErrorInfo took its own reference, so after this release only the thread's slot keeps the
  // object.
  info->Release();
  return hr;
}

}  // namespace snaphook::com
