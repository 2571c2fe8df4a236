#pragma once
// BSTR: UTF-16 text whose byte length sits in the 4 bytes before the first
// character, with a NUL after the last one. Callers pass the character
// pointer; embedded NULs are allowed, so the length prefix, not the NUL, ends
// the string. A null BSTR is an empty string everywhere.
//
// UTF-8 <-> UTF-16 conversion lives here too: the server's "ANSI" code page is
// UTF-8 on Linux. Invalid input never fails: every ill-formed UTF-8 sequence
// (truncated, overlong, surrogate, beyond U+10FFFF) and every unpaired
// surrogate becomes U+FFFD, one per maximal ill-formed subpart.

#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace snaphook::com {

// Copies a NUL-terminated string; nullptr for nullptr or when out of memory.
BSTR SysAllocString(LPCOLESTR text);
// Copies `length` characters (NULs included) of `text`, or allocates a zeroed
// string of that length when `text` is null. nullptr when out of memory or
// when the byte length would not fit the 32-bit prefix.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
// Characters, not counting the terminating NUL; 0 for nullptr.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// The BSTR's characters (all of them, embedded NULs included) as UTF-8.
std::string Utf8FromBstr(BSTR text);
// A new BSTR holding `text`; nullptr when out of memory.
BSTR BstrFromUtf8(std::string_view text);
BSTR BstrFromUtf16(std::u16string_view text);

// Owns one BSTR; frees it on destruction.
class TBstr {
public:
  TBstr() = default;
  explicit TBstr(std::string_view utf8) : text_(BstrFromUtf8(utf8)) {}
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  TBstr(TBstr&& other) noexcept : text_(other.Detach()) {}
  TBstr& operator=(TBstr&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  ~TBstr() { SysFreeString(text_); }

  BSTR Get() const { return text_; }
  // For out parameters: frees the held string and hands out its slot.
  BSTR* Out() {
    Reset();
    return &text_;
  }
  BSTR Detach() {
    BSTR text = text_;
    text_ = nullptr;
    return text;
  }
  void Reset(BSTR text = nullptr) {
    SysFreeString(text_);
    text_ = text;
  }
  UINT Length() const { return SysStringLen(text_); }
  std::string Utf8() const { return Utf8FromBstr(text_); }

private:
  BSTR text_ = nullptr;
};

}  // namespace snaphook::com
