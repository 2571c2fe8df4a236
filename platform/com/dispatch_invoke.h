#pragma once
// The late-bound call behind ITypeInfo::Invoke: checks a call against the
// type library's description of the member and makes it through the vtable.

#include "platform/com/typelib_model.h"
#include "platform/com/variant.h"

namespace snaphook::com {

HRESULT InvokeThroughVtable(const TypeModel& type, void* instance, MEMBERID id, WORD flags,
                            DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep_info,
                            UINT* arg_err);

}  // namespace snaphook::com
