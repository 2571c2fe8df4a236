/*
 * Tests the variant helpers: VariantInit, VariantCopy, VariantCopyInd and VariantClear, with BSTR
 * and IUnknown payloads. Strings must be duplicated on copy and freed on clear. Interface pointers
 * must be AddRef'd on copy and Released when overwritten or cleared. By-reference variants are
 * copied as pointers unless indirected. Unsupported type codes are refused.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

namespace snaphook::com {
namespace {

// Counts references so that copies and clears can be checked.
class TCounted final : public IUnknown {
public:
  // No interfaces are offered; the variant functions only need AddRef and Release.
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Both counters return the new count, so the tests can read references directly after each call.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  ULONG references = 1;
};

TEST(Variant, LayoutMatchesThePlatform) {
  // The type word and three reserved 16-bit words take the first 8 bytes, so the value union
  // starts at offset 8.
  static_assert(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, lVal) == 8);
  EXPECT_EQ(sizeof(VARIANT), 24u);  // 64-bit: 8 bytes of type and reserved words, 16 of value
}

TEST(Variant, CopyDuplicatesStringsAndClearFreesThem) {
  const char16_t chars[] = {u'x', u'\0', u'y'};
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocStringLen(chars, 3);
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  // The string was built with SysAllocStringLen including a NUL in the middle, so the copy must go
  // by stored length, not by the first NUL.
  EXPECT_EQ(SysStringLen(copy.bstrVal), 3u);  // embedded NUL kept
  EXPECT_EQ(std::u16string(copy.bstrVal, 3), std::u16string(chars, 3));
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);
  // Copying a variant onto itself must not free the string before duplicating it; the length check
  // below would fail on a freed string.
  EXPECT_EQ(VariantCopy(&source, &source), S_OK);  // self-copy leaves the string alone
  EXPECT_EQ(SysStringLen(source.bstrVal), 3u);
  EXPECT_EQ(VariantClear(&source), S_OK);
}

TEST(Variant, CopyAndClearManageInterfaceReferences) {
  TCounted object;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_UNKNOWN;
  source.punkVal = &object;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // The source holds the original reference without adding one, so 2 means the copy did exactly
  // one AddRef.
  EXPECT_EQ(object.references, 2u);
  // Copying over a variant releases what it held.
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // Still 2: the second copy released the reference the destination held before adding a new one.
  EXPECT_EQ(object.references, 2u);
  VariantClear(&copy);
  EXPECT_EQ(object.references, 1u);
}

TEST(Variant, ByReferenceValuesStayReferencesUnlessIndirected) {
  BSTR text = SysAllocString(u"shared");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &text;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
  EXPECT_EQ(copy.pbstrVal, &text);
  // A VT_BYREF variant does not own its target, so clearing it must leave the caller's BSTR alive
  // for the next copy.
  VariantClear(&copy);  // frees nothing
  ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, text);
  EXPECT_EQ(Utf8FromBstr(copy.bstrVal), "shared");
  VariantClear(&copy);
  SysFreeString(text);

  int32_t number = 42;
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &number;
  ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
  EXPECT_EQ(copy.vt, VT_I4);
  EXPECT_EQ(copy.lVal, 42);
}

TEST(Variant, UnknownTypesAreRefused) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_I4;
  // Arrays are not handled, so clearing one reports a bad type instead of leaving the variant
  // half-freed.
  EXPECT_EQ(VariantClear(&value), DISP_E_BADVARTYPE);
  value.vt = 0x0FFF;
  VARIANT copy;
  VariantInit(&copy);
  EXPECT_EQ(VariantCopy(&copy, &value), DISP_E_BADVARTYPE);
  // A refused copy still leaves the destination initialised as empty.
  EXPECT_EQ(copy.vt, VT_EMPTY);
}

}  // namespace
}  // namespace snaphook::com
