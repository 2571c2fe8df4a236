#pragma once
// The PNM token reader and header parse, one implementation for the content
// probe and the codec, so that both agree on what a header is.
//
// A token is a run of ASCII letters and digits. Every other byte before a
// token separates, except "#", which opens a comment running to the next
// CR or LF (consumed). The byte that ends a token is consumed, so exactly one
// separator follows the last header token before a raw raster starts.

#include <cstdint>
#include <string>

#include "platform/toolkit/sticky_reader.h"
#include "platform/toolkit/stream.h"
#include "platform/toolkit/string_list.h"

namespace snaphook::pnm {

struct PnmToken {
  enum class Kind : uint8_t { kEnd, kWord, kComment };
  Kind kind = Kind::kEnd;
  // A word; or a comment's text without the "#", blanks and control
  // characters trimmed from both ends.
  std::string text;
};

class PnmTokenReader {
public:
  // Words longer than this are cut (the rest is consumed): no number of a
  // header has that many digits, and a word cannot grow without bound.
  static constexpr size_t kMaxWordBytes = 32;
  // Comment text kept per line; the rest of the line is consumed.
  static constexpr size_t kMaxCommentBytes = 4096;

  explicit PnmTokenReader(toolkit::StreamStickyReader& in) : in_(in) {}

  PnmToken Next();
  // The next byte, or -1 at the end of the data.
  int Get() {
    uint8_t byte = 0;
    return in_.Read(&byte, 1) ? byte : -1;
  }

private:
  toolkit::StreamStickyReader& in_;
};

[[nodiscard]] constexpr bool IsTokenByte(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Decimal text to an integer; `fallback` for anything else, and for values
// above INT32_MAX.
[[nodiscard]] int64_t DecimalOr(const std::string& text, int64_t fallback);

struct PnmHeader {
  int magic = 0;  // 1..6 for "P1".."P6"; 0 when the first word is anything else
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxval = 0;  // 1 for bitmaps; -1 when the token is missing or not a number

  bool IsBitmap() const { return magic == 1 || magic == 4; }
  bool IsPlain() const { return magic >= 1 && magic <= 3; }
};

struct PnmHeaderOptions {
  // Tokens read at most (comments included); 0 for no limit.
  int max_tokens = 0;
  // Stop after the height, leaving the maximum value unread.
  bool stop_after_size = false;
  // Receives every comment's text, in order, when given.
  toolkit::TStringList* comments = nullptr;
};

// Parses the header: the magic, then width and height (a token of value 0
// leaves the number unset, so the next token is taken for it; text that is
// not a number gives -1), then the maximum value unless the file is a bitmap.
// False when no magic "P1".."P6" came first; the other fields are as far as
// they were read (0 when their token never came).
bool ParsePnmHeader(PnmTokenReader& tokens, const PnmHeaderOptions& options, PnmHeader& header);

// The content probe: a magic "P1".."P6" and a positive width and height
// within the first 501 tokens and the first MiB. The stream is put back.
bool ProbePnmHeader(toolkit::TStream& stream);

}  // namespace snaphook::pnm
