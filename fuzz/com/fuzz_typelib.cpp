// Type-library bytes: loading must refuse damage cleanly, and whatever loads
// must answer every query and encode back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/typelib.h"
#include "platform/com/typelib_blob.h"

using namespace snaphook::com;

namespace {

// Walks one type's functions and implemented interfaces; only a failed description of a function
// below cFuncs aborts, while name, ID and reference lookups may fail without consequence.
void QueryType(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return;
  for (UINT f = 0; f < attr->cFuncs; ++f) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(f, &desc))) std::abort();
    BSTR names[10] = {};
    UINT count = 0;
    // At most 10 names are asked for, and count says how many were filled, so only those are freed
    // below.
    info->GetNames(desc->memid, names, 10, &count);
    if (count > 0) {
      MEMBERID ids[10];
      // Maps the returned names back to IDs to exercise the reverse lookup; the outcome is
      // ignored.
      info->GetIDsOfNames(names, count, ids);
    }
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    info->ReleaseFuncDesc(desc);
  }
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    HREFTYPE ref = 0;
    ITypeInfo* target = nullptr;
    if (SUCCEEDED(info->GetRefTypeOfImplType(i, &ref)) && SUCCEEDED(info->GetRefTypeInfo(ref, &target))) {
      target->Release();
    }
  }
  // The attributes are released last because both loop bounds read from them.
  info->ReleaseTypeAttr(attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ITypeLib* library = nullptr;
  if (FAILED(LoadTypeLibFromMemory({data, size}, &library))) return 0;
  // A library that loads is one the encoder writes byte for byte.
  auto decoded = DecodeLibrary({data, size});
  if (!decoded.library || EncodeLibrary(*decoded.library) != std::vector<uint8_t>(data, data + size)) std::abort();
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    // Every index below the reported count must yield a type info.
    if (FAILED(library->GetTypeInfo(i, &info))) std::abort();
    QueryType(info);
    info->Release();
  }
  TLIBATTR* attr = nullptr;
  if (SUCCEEDED(library->GetLibAttr(&attr))) library->ReleaseTLibAttr(attr);
  library->Release();
  return 0;
}
