/*
 * Converts GUIDs between their fields and the 38-character braced text, and builds the platform's
 * string calls on that. ParseGuid checks the length, the braces and the four dashes before it
 * reads fixed-width hex fields at fixed offsets, and FormatGuid writes the same layout back with
 * upper-case digits.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/com/bstr.h"

namespace snaphook::com {
namespace {

// Returns -1 for any non-hex character so that HexField can reject the whole text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; nullopt if any is not a hex digit.
std::optional<uint32_t> HexField(std::string_view text, size_t pos, size_t digits) {
  uint32_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int v = HexValue(text[pos + i]);
    if (v < 0) return std::nullopt;
    // Each digit shifts in four more bits: "1A" gives 1, then (1 << 4) | 10 = 26.
    value = (value << 4) | static_cast<uint32_t>(v);
  }
  return value;
}

// Offsets of the hex pairs of Data4 in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr size_t kData4Offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
constexpr size_t kGuidTextLength = 38;

}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) {
  // The exact length is checked first, so every fixed offset read below lies inside the text.
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return std::nullopt;
  for (size_t dash : {9u, 14u, 19u, 24u}) {
    if (text[dash] != '-') return std::nullopt;
  }
  auto d1 = HexField(text, 1, 8);
  auto d2 = HexField(text, 10, 4);
  auto d3 = HexField(text, 15, 4);
  if (!d1 || !d2 || !d3) return std::nullopt;
  GUID guid;
  guid.Data1 = *d1;
  guid.Data2 = static_cast<uint16_t>(*d2);
  guid.Data3 = static_cast<uint16_t>(*d3);
  for (int i = 0; i < 8; ++i) {
    auto byte = HexField(text, kData4Offsets[i], 2);
    if (!byte) return std::nullopt;
    guid.Data4[i] = static_cast<uint8_t>(*byte);
  }
  return guid;
}

std::string FormatGuid(REFGUID g) {
  char text[kGuidTextLength + 1];
  // The buffer holds the 38 characters plus the NUL that snprintf always writes.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  if (!text) return S_OK;  // the platform reads a null string as GUID_NULL
  // On any parse failure *clsid keeps the GUID_NULL set above.
  auto guid = ParseGuid(Utf16ToUtf8(text));
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  HRESULT hr = CLSIDFromString(text, iid);
  // The parsing is the same, but a malformed IID reports E_INVALIDARG instead of the class-string
  // error.
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
  std::string text = FormatGuid(guid);
  if (!buffer || size < static_cast<int>(text.size()) + 1) return 0;
  // The formatted text is ASCII, so each char widens directly to one OLECHAR.
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}

}  // namespace snaphook::com
