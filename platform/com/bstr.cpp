/*
 * Implements BSTR storage and UTF-8/UTF-16 conversion. A BSTR is one malloc block: a 4-byte byte
 * count, the UTF-16 characters, then a NUL. Callers get a pointer to the first character, and
 * PrefixOf walks back to the block start to read the length or free the block. The UTF-8 decoder
 * checks lead bytes and the lead-dependent range of the second byte. It replaces each ill-formed
 * piece with U+FFFD and never fails. The encoder turns surrogate pairs into four-byte sequences
 * and lone surrogates into U+FFFD.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace snaphook::com {
namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);
constexpr char16_t kReplacement = 0xFFFD;

// Steps back over the 4-byte prefix to the start of the malloc block, which is both where the
// length lives and what free needs.
uint32_t* PrefixOf(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(text) - kPrefixBytes);
}

// Number of continuation bytes after a lead byte and the smallest code point
// it may encode; 0 continuation bytes marks a byte that cannot start a sequence.
struct LeadInfo {
  int continuation;
  char32_t minimum;
};

// Returns -1 continuation bytes for continuation bytes (0x80–0xBF), for 0xC0/0xC1, which can only
// start overlong two-byte forms, and for 0xF5 and above, which start code points beyond U+10FFFF.
LeadInfo ClassifyLead(unsigned char lead) {
  if (lead < 0x80) return {0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80};
  if (lead >= 0xE0 && lead <= 0xEF) return {2, 0x800};
  if (lead >= 0xF0 && lead <= 0xF4) return {3, 0x10000};
  return {-1, 0};
}

// The valid range of the byte after the lead byte; it excludes overlong forms,
// surrogates and code points beyond U+10FFFF, so that a bad sequence is cut at
// its maximal valid prefix.
bool SecondByteValid(unsigned char lead, unsigned char second) {
  // Examples: E0 80 would begin an overlong form, ED A0 would begin surrogate U+D800, and F4 90
  // would begin a code point above U+10FFFF, so each of these second bytes is rejected.
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return second >= 0x80 && second <= 0xBF;
}

// Supplementary code points become a pair: U+1F600 minus 0x10000 is 0xF600, giving high
// 0xD800+0x3D = 0xD83D and low 0xDC00+0x200 = 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  // The prefix holds the byte length in 32 bits; the allocation adds the
  // prefix and the NUL on top of it.
  constexpr uint64_t kMaxLength = (std::numeric_limits<uint32_t>::max() - kPrefixBytes - 2) / 2;
  if (length > kMaxLength) return nullptr;
  const size_t bytes = static_cast<size_t>(length) * 2;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefixBytes + bytes + 2));
  if (!block) return nullptr;
  // The prefix stores bytes, not characters; SysStringLen halves it.
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, kPrefixBytes);
  auto* chars = reinterpret_cast<BSTR>(block + kPrefixBytes);
  if (text) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  // The NUL is written after the last character even when the text has embedded NULs, so the
  // buffer can also be read as a C string.
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  // The length comes from the first NUL, so SysAllocString cannot copy embedded NULs;
  // SysAllocStringLen must be used for those.
  size_t length = std::char_traits<char16_t>::length(text);
  if (length > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
  if (text) std::free(PrefixOf(text));
}

UINT SysStringByteLen(BSTR text) { return text ? *PrefixOf(text) : 0; }
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const LeadInfo info = ClassifyLead(lead);
    // ASCII bytes map to one UTF-16 unit each.
    if (info.continuation == 0) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // A byte that cannot start a sequence becomes one U+FFFD and decoding resumes at the next
    // byte.
    if (info.continuation < 0) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Keeps the lead's payload bits: 0x3F >> 1 = 0x1F (5 bits) for two-byte forms, 0x0F for
    // three-byte forms and 0x07 for four-byte forms.
    char32_t cp = lead & (0x3F >> info.continuation);
    size_t consumed = 1;
    bool valid = true;
    for (int k = 0; k < info.continuation; ++k) {
      // A sequence cut off by the end of the input is invalid.
      if (i + consumed >= text.size()) {
        valid = false;
        break;
      }
      const auto next = static_cast<unsigned char>(text[i + consumed]);
      // Only the second byte needs the lead-specific range; later bytes just need the 10xxxxxx
      // pattern.
      const bool in_range = k == 0 ? SecondByteValid(lead, next) : (next & 0xC0) == 0x80;
      if (!in_range) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
      ++consumed;
    }
    if (valid) {
      AppendCodePoint(out, cp);
    } else {
      // One U+FFFD covers the lead and the continuation bytes accepted so far; the offending byte
      // is not consumed. For example, E2 82 41 gives U+FFFD followed by "A".
      out.push_back(kReplacement);
    }
    i += consumed;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Combines a valid pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A surrogate without its partner, high or low, becomes U+FFFD.
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

// A null BSTR becomes an empty view of length 0, so the result is "".
std::string Utf8FromBstr(BSTR text) { return Utf16ToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text))); }

BSTR BstrFromUtf16(std::u16string_view text) {
  if (text.size() > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR BstrFromUtf8(std::string_view text) { return BstrFromUtf16(Utf8ToUtf16(text)); }

}  // namespace snaphook::com
