/*
 * Splits a byte stream into PNM words and comments, and parses the header from them for both the
 * probe and the reader. Next skips separator bytes, turns a "#" into a comment token, and
 * otherwise gathers a word. ParsePnmHeader fills magic, width, height and maxval from successive
 * words. ProbePnmHeader runs it under a token cap and a byte cap, then seeks the stream back.
 */
#include "imaging/io/pnm/pnm_tokens.h"

namespace snaphook::pnm {

namespace {

// Bytes 0 through 32 (space included) and DEL count as blanks when a comment is trimmed.
bool IsBlankOrControl(unsigned char c) { return c <= ' ' || c == 127; }

std::string Trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlankOrControl(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsBlankOrControl(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

PnmToken PnmTokenReader::Next() {
  PnmToken token;
  int c;
  // The loop stops with c at the first token byte, or at -1, so the word below starts with that
  // byte and nothing is skipped.
  while ((c = Get()) >= 0 && !IsTokenByte(c)) {
    if (c != '#') continue;
    std::string text;
    while ((c = Get()) >= 0 && c != 10 && c != 13) {
      if (text.size() < kMaxCommentBytes) text.push_back(static_cast<char>(c));
    }
    token.kind = PnmToken::Kind::kComment;
    token.text = Trimmed(text);
    return token;
  }
  if (c < 0) return token;
  token.kind = PnmToken::Kind::kWord;
  for (; c >= 0 && IsTokenByte(c); c = Get()) {
    if (token.text.size() < kMaxWordBytes) token.text.push_back(static_cast<char>(c));
  }
  return token;
}

int64_t DecimalOr(const std::string& text, int64_t fallback) {
  // Eleven or more digits are turned away before the loop, so the value stays small enough for
  // int64: ten nines is about 10^10.
  if (text.empty() || text.size() > 10) return fallback;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value <= INT32_MAX ? value : fallback;
}

bool ParsePnmHeader(PnmTokenReader& tokens, const PnmHeaderOptions& options, PnmHeader& header) {
  header = PnmHeader{};
  for (int read = 0; options.max_tokens == 0 || read < options.max_tokens; ++read) {
    const PnmToken token = tokens.Next();
    if (token.kind == PnmToken::Kind::kEnd) break;
    if (token.kind == PnmToken::Kind::kComment) {
      if (options.comments) options.comments->Add(token.text);
      continue;
    }
    if (header.magic == 0) {
      const std::string& magic = token.text;
      if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') return false;
      header.magic = magic[1] - '0';
      if (header.IsBitmap()) header.maxval = 1;
    } else if (header.width == 0) {
      // A 0 leaves the field unset for the next word. For "P2 3 0 2 255", width is 3, "0" is
      // passed over, height becomes 2 and maxval 255.
      header.width = DecimalOr(token.text, -1);
    } else if (header.height == 0) {
      header.height = DecimalOr(token.text, -1);
      // A height of 0 is not set yet: the next token gives it.
      if (header.height != 0 && (header.IsBitmap() || options.stop_after_size)) break;
    } else {
      // A maxval word of "0" is stored as 0 and still ends the parse; the reader turns away any
      // maxval below 1.
      header.maxval = DecimalOr(token.text, -1);
      break;
    }
  }
  // Success needs only the magic; callers check width, height and maxval themselves.
  return header.magic != 0;
}

bool ProbePnmHeader(toolkit::TStream& stream) {
  constexpr int kMaxTokens = 501;
  constexpr uint64_t kMaxHeaderBytes = 1 << 20;
  const int64_t start = stream.Position();
  PnmHeader header;
  bool found = false;
  {
    toolkit::StreamStickyReader in(stream, kMaxHeaderBytes);
    PnmTokenReader tokens(in);
    PnmHeaderOptions options;
    options.max_tokens = kMaxTokens;
    options.stop_after_size = true;
    found = ParsePnmHeader(tokens, options, header);
  }
  // A stream that cannot seek back fails the probe instead of letting the exception out.
  try {
    stream.SetPosition(start);
  } catch (...) {
    return false;
  }
  // The width and height tests also reject the -1 that non-numeric text gives.
  return found && header.width > 0 && header.height > 0;
}

}  // namespace snaphook::pnm
