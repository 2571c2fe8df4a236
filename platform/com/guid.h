#pragma once
// GUIDs with the platform's memory layout (a 32-bit, two 16-bit and eight
// 8-bit fields) and text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace snaphook::com {

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// Parses the braced form; hex digits of either case. Anything else (missing
// braces, wrong group lengths, stray characters, surrounding blanks) is nullopt.
std::optional<GUID> ParseGuid(std::string_view text);
// The braced form with upper-case hex digits, as the platform writes it.
std::string FormatGuid(REFGUID guid);

// The platform's string calls: CO_E_CLASSSTRING for text that is not a GUID.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
// Writes the braced form (39 characters with the NUL) into `buffer`; returns
// the characters written including the NUL, or 0 when `size` is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);

// A GUID written as a literal: Guid(0x21121AA2, 0x2F54, 0x49A6, {0x8E, ...}).
constexpr GUID MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t (&d4)[8]) {
  GUID g;
  g.Data1 = d1;
  g.Data2 = d2;
  g.Data3 = d3;
  for (int i = 0; i < 8; ++i) g.Data4[i] = d4[i];
  return g;
}

constexpr GUID GUID_NULL{};
constexpr IID IID_IUnknown = MakeGuid(0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
constexpr IID IID_IClassFactory = MakeGuid(0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
constexpr IID IID_IDispatch = MakeGuid(0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
constexpr IID IID_ITypeInfo = MakeGuid(0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
constexpr IID IID_ITypeLib = MakeGuid(0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
constexpr IID IID_ISupportErrorInfo =
    MakeGuid(0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19});
constexpr IID IID_IErrorInfo =
    MakeGuid(0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19});
constexpr IID IID_ICreateErrorInfo =
    MakeGuid(0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19});

}  // namespace snaphook::com
