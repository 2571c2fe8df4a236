/*
 * Tests error info objects and the per-thread error slot. CreateErrorInfo builds an object whose
 * fields are set through ICreateErrorInfo and read back through IErrorInfo. SetErrorInfo puts a
 * reference in the calling thread's slot, and GetErrorInfo hands that reference to the caller and
 * empties the slot.
 */
#include "platform/com/error_info.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/com/bstr.h"

namespace snaphook::com {
namespace {

// Queries IErrorInfo on the same object and releases the creating interface, so the caller owns
// one reference. EXPECT is used because gtest's ASSERT cannot appear in a function that returns a
// value.
IErrorInfo* MakeErrorInfo(const char16_t* description) {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetGUID(IID_IUnknown);
  create->SetSource(u"Snaphook.Test");
  create->SetDescription(description);
  create->SetHelpContext(5);
  IErrorInfo* info = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  create->Release();
  return info;
}

TEST(ErrorInfo, ObjectKeepsItsFields) {
  IErrorInfo* info = MakeErrorInfo(u"Something failed");
  GUID guid;
  TBstr source, description, help_file;
  DWORD context = 0;
  EXPECT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(info->GetSource(source.Out()), S_OK);
  EXPECT_EQ(info->GetDescription(description.Out()), S_OK);
  EXPECT_EQ(info->GetHelpFile(help_file.Out()), S_OK);
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(guid, IID_IUnknown);
  EXPECT_EQ(source.Utf8(), "Snaphook.Test");
  EXPECT_EQ(description.Utf8(), "Something failed");
  // No help file was set, so it reads back as empty.
  EXPECT_EQ(help_file.Utf8(), "");
  EXPECT_EQ(context, 5u);
  void* unknown = nullptr;
  // IDispatch is not offered, and the failed query still clears the out pointer.
  EXPECT_EQ(info->QueryInterface(IID_IDispatch, &unknown), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  info->Release();
}

TEST(ErrorInfo, GetErrorInfoHandsOverAndEmptiesTheSlot) {
  IErrorInfo* info = MakeErrorInfo(u"first");
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  info->Release();  // the slot keeps its own reference

  IErrorInfo* taken = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  // The same object comes back, not a copy.
  ASSERT_EQ(taken, info);
  taken->Release();
  // Taking the info emptied the slot, so a second take gives S_FALSE and nullptr.
  EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
  EXPECT_EQ(taken, nullptr);
}

TEST(ErrorInfo, SettingReplacesAndNullClears) {
  IErrorInfo* first = MakeErrorInfo(u"first");
  IErrorInfo* second = MakeErrorInfo(u"second");
  SetErrorInfo(0, first);
  // The second set replaces first, and the slot's own reference keeps second alive after both
  // Release calls below.
  SetErrorInfo(0, second);
  first->Release();
  second->Release();
  IErrorInfo* taken = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  TBstr description;
  taken->GetDescription(description.Out());
  EXPECT_EQ(description.Utf8(), "second");
  taken->Release();

  // Fills the slot directly from fields, so the null set below has something to clear.
  SetThreadErrorInfo(IID_IUnknown, u"src", u"third", u"", 0);
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot) {
  ASSERT_EQ(SetThreadErrorInfo(IID_IUnknown, u"main", u"set on the main thread", u"", 0), S_OK);
  HRESULT other_before = E_FAIL;
  HRESULT other_after = E_FAIL;
  std::thread other([&] {
    IErrorInfo* info = nullptr;
    // A new thread starts with an empty slot.
    other_before = GetErrorInfo(0, &info);
    SetThreadErrorInfo(IID_IUnknown, u"worker", u"set on the worker", u"", 0);
    other_after = GetErrorInfo(0, &info);
    if (info) info->Release();
    // Left set on purpose: the slot is released when the thread ends.
    SetThreadErrorInfo(IID_IUnknown, u"worker", u"left behind", u"", 0);
  });
  other.join();
  EXPECT_EQ(other_before, S_FALSE);
  EXPECT_EQ(other_after, S_OK);

  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  TBstr source;
  info->GetSource(source.Out());
  // Nothing the worker set reached the main thread's slot.
  EXPECT_EQ(source.Utf8(), "main");
  info->Release();
}

}  // namespace
}  // namespace snaphook::com
