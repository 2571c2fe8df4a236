#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include "platform/com/bstr.h"

namespace snaphook::com {
namespace {

constexpr GUID kClsid = MakeGuid(0x7B07583F, 0xB88E, 0x4E9E, {0x9B, 0xA5, 0x1D, 0xF6, 0xA3, 0x39, 0x32, 0x48});

TEST(Guid, ParsesAndFormatsTheBracedForm) {
  auto parsed = ParseGuid("{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(IsEqualGUID(*parsed, kClsid));
  EXPECT_EQ(FormatGuid(kClsid), "{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}");
  // Lower-case digits are read; the platform writes upper case.
  auto lower = ParseGuid("{7b07583f-b88e-4e9e-9ba5-1df6a3393248}");
  ASSERT_TRUE(lower);
  EXPECT_EQ(*lower, kClsid);
  EXPECT_EQ(FormatGuid(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(FormatGuid(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, LayoutMatchesThePlatform) {
  // Data1..Data3 are integers in host order, Data4 is a byte array.
  static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data2) == 4 && offsetof(GUID, Data4) == 8);
  EXPECT_EQ(kClsid.Data4[0], 0x9B);
  EXPECT_EQ(kClsid.Data4[7], 0x48);
}

TEST(Guid, RefusesMalformedText) {
  const char* bad[] = {
      "",
      "7B07583F-B88E-4E9E-9BA5-1DF6A3393248",      // no braces
      "{7B07583F-B88E-4E9E-9BA5-1DF6A3393248",     // no closing brace
      "{7B07583F-B88E-4E9E-9BA5-1DF6A339324}",     // one digit short
      "{7B07583F-B88E-4E9E-9BA5-1DF6A33932489}",   // one digit too many
      "{7B07583FB-88E-4E9E-9BA5-1DF6A3393248}",    // dash misplaced
      "{7B07583F-B88E-4E9E-9BA5_1DF6A3393248}",    // wrong separator
      "{7B07583G-B88E-4E9E-9BA5-1DF6A3393248}",    // not hex
      " {7B07583F-B88E-4E9E-9BA5-1DF6A3393248}",   // leading blank
      "{+B07583F-B88E-4E9E-9BA5-1DF6A3393248}",    // sign
  };
  for (const char* text : bad) EXPECT_FALSE(ParseGuid(text)) << text;
}

TEST(Guid, WideStringCalls) {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromString(u"{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}", &clsid), S_OK);
  EXPECT_EQ(clsid, kClsid);
  EXPECT_EQ(CLSIDFromString(u"Snaphook.IEMenu1", &clsid), CO_E_CLASSSTRING);
  IID iid;
  EXPECT_EQ(IIDFromString(u"{bad}", &iid), E_INVALIDARG);

  OLECHAR buffer[39];
  EXPECT_EQ(StringFromGUID2(kClsid, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), u"{7B07583F-B88E-4E9E-9BA5-1DF6A3393248}");
  EXPECT_EQ(StringFromGUID2(kClsid, buffer, 38), 0);
}

}  // namespace
}  // namespace snaphook::com
