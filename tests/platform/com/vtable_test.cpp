// The C++ declaration of an interface and its type library must agree on
// vtable slots, or a late-bound call lands in the wrong method.

#include <gtest/gtest.h>

#include <map>

#include "platform/com/bstr.h"
#include "tests/platform/com/greeter/greeter_object.h"

namespace snaphook::com::testing {
namespace {

TEST(Vtable, InterfacesStartWithTheUnknownAndDispatchSlots) {
  EXPECT_EQ(VtableSlotOf(&IUnknown::QueryInterface), 0);
  EXPECT_EQ(VtableSlotOf(&IUnknown::Release), 2);
  EXPECT_EQ(VtableSlotOf(&IDispatch::GetTypeInfoCount), 3);
  EXPECT_EQ(VtableSlotOf(&IDispatch::Invoke), 6);
  // A dual interface's first own method: slot 7, byte offset 28 on 32-bit.
  EXPECT_EQ(VtableSlotOf(&IGreeter::Greet), kIDispatchSlots);
  EXPECT_EQ(VtableSlotOf(&IClassFactory::LockServer), 4);
}

TEST(Vtable, TypeLibrarySlotsMatchTheDeclaration) {
  const std::pair<const char16_t*, int> members[] = {
      {u"Greet", VtableSlotOf(&IGreeter::Greet)},       {u"Mix", VtableSlotOf(&IGreeter::Mix)},
      {u"Fail", VtableSlotOf(&IGreeter::Fail)},         {u"Describe", VtableSlotOf(&IGreeter::Describe)},
      {u"Append", VtableSlotOf(&IGreeter::Append)},
  };
  ITypeLib* library = LoadGreeterTypeLib();
  ASSERT_NE(library, nullptr);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IGreeter, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  std::map<std::u16string, int> slots;  // by name; property halves are checked below
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
    TBstr name;
    UINT count = 0;
    info->GetNames(desc->memid, name.Out(), 1, &count);
    const int slot = desc->oVft / static_cast<int>(sizeof(void*));
    if (desc->invkind == INVOKE_PROPERTYGET) {
      EXPECT_EQ(slot, VtableSlotOf(&IGreeter::get_Count));
    } else if (desc->invkind == INVOKE_PROPERTYPUT) {
      EXPECT_EQ(slot, VtableSlotOf(&IGreeter::put_Count));
    } else {
      slots[Utf8ToUtf16(name.Utf8())] = slot;
    }
    info->ReleaseFuncDesc(desc);
  }
  for (const auto& [name, slot] : members) EXPECT_EQ(slots[name], slot) << Utf16ToUtf8(name);
  info->ReleaseTypeAttr(attr);
  info->Release();
  library->Release();
}

}  // namespace
}  // namespace snaphook::com::testing
