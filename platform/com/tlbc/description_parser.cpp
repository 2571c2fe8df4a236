/*
 * Turns a type library description into a LibraryModel in two passes. The Lexer reads the whole
 * text into tokens when the Parser is constructed: words, quoted strings, braced uuids, braces and
 * semicolons, with '#' and '//' comments skipped. The Parser then walks those tokens by recursive
 * descent: a library holds keyed items, interfaces and coclasses, and interfaces hold members with
 * their params. Most items end in ';', and each error throws EDescriptionError with the line of
 * the offending token. Defaults such as vtable slots and DISPIDs are filled in as members are
 * read, and the finished library must pass ValidateLibrary.
 */
#include "platform/com/tlbc/description_parser.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace snaphook::com::tlbc {
namespace {

enum class TokenKind { Word, String, Guid, Open, Close, Semicolon, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  int line = 0;
};

// '.' and '*' count as word characters, so versions like "1.0", hex numbers and pointer types like
// "IDispatch**" each lex as a single word.
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '*';
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Lexer {
public:
  Lexer(std::string_view text, std::string source) : text_(text), source_(std::move(source)) {}

  [[noreturn]] void Fail(int line, const std::string& problem) const {
    throw EDescriptionError(source_ + ":" + std::to_string(line) + ": " + problem);
  }

  std::vector<Token> Tokens() {
    std::vector<Token> tokens;
    for (;;) {
      SkipBlanks();
      Token token{TokenKind::End, "", line_};
      if (pos_ >= text_.size()) {
        tokens.push_back(token);
        return tokens;
      }
      ReadToken(token);
      tokens.push_back(std::move(token));
    }
  }

private:
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // The newline is counted here before it is skipped, and comment skipping stops in front of
      // it, so each line break raises line_ exactly once.
      if (c == '\n') ++line_;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '#' || text_.substr(pos_, 2) == "//") {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  bool GuidAhead() const {
    // A '{' starts a uuid only when eight hex digits and a '-' follow it; any other '{' is an Open
    // brace.
    if (pos_ + 10 > text_.size()) return false;
    for (size_t i = 1; i <= 8; ++i) {
      if (!IsHex(text_[pos_ + i])) return false;
    }
    return text_[pos_ + 9] == '-';
  }

  void ReadToken(Token& token) {
    const char c = text_[pos_];
    if (c == '{' && GuidAhead()) {
      // The token runs to the next '}' without further checks, and Parser::Uuid leaves the full
      // validation to ParseGuid.
      const size_t close = text_.find('}', pos_);
      if (close == std::string_view::npos) Fail(line_, "unterminated uuid");
      token.kind = TokenKind::Guid;
      token.text = std::string(text_.substr(pos_, close + 1 - pos_));
      pos_ = close + 1;
    } else if (c == '{' || c == '}' || c == ';') {
      token.kind = c == '{' ? TokenKind::Open : c == '}' ? TokenKind::Close : TokenKind::Semicolon;
      token.text = std::string(1, c);
      ++pos_;
    } else if (c == '"') {
      token.kind = TokenKind::String;
      token.text = ReadString();
    } else if (IsWordChar(c)) {
      token.kind = TokenKind::Word;
      while (pos_ < text_.size() && IsWordChar(text_[pos_])) token.text.push_back(text_[pos_++]);
    } else {
      Fail(line_, std::string("unexpected character '") + c + "'");
    }
  }

  std::string ReadString() {
    std::string value;
    ++pos_;  // opening quote
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\n') Fail(line_, "line break inside a string");
      // A backslash takes the next character literally, except that "\n" becomes a newline. A
      // trailing backslash at the end of the text falls through to the unterminated-string error.
      if (c == '\\') {
        if (pos_ >= text_.size()) break;
        c = text_[pos_++];
        if (c == 'n') c = '\n';
      }
      value.push_back(c);
    }
    if (pos_ >= text_.size()) Fail(line_, "unterminated string");
    ++pos_;  // closing quote
    return value;
  }

  std::string_view text_;
  std::string source_;
  size_t pos_ = 0;
  int line_ = 1;
};

// Tables are searched linearly by Lookup, and the first matching key wins.
template <typename T>
using NameTable = std::initializer_list<std::pair<std::string_view, T>>;

const NameTable<VARTYPE> kParamTypes = {
    {"BSTR", VT_BSTR},           {"long", VT_I4},
    {"int", VT_I4},              {"ULONG", VT_UI4},
    {"short", VT_I2},            {"VARIANT_BOOL", VT_BOOL},
    {"IDispatch*", VT_DISPATCH}, {"IUnknown*", VT_UNKNOWN},
    {"BSTR*", VT_BSTR | VT_BYREF},       {"long*", VT_I4 | VT_BYREF},
    {"int*", VT_I4 | VT_BYREF},          {"VARIANT_BOOL*", VT_BOOL | VT_BYREF},
    {"VARIANT*", VT_VARIANT | VT_BYREF}, {"IDispatch**", VT_DISPATCH | VT_BYREF},
    {"IUnknown**", VT_UNKNOWN | VT_BYREF},
};
const NameTable<VARTYPE> kReturnTypes = {{"HRESULT", VT_HRESULT}, {"long", VT_I4}, {"int", VT_I4}, {"void", VT_VOID}};
const NameTable<WORD> kParamFlags = {
    {"in", PARAMFLAG_FIN}, {"out", PARAMFLAG_FOUT}, {"retval", PARAMFLAG_FRETVAL}, {"optional", PARAMFLAG_FOPT}};
const NameTable<WORD> kLibFlags = {{"restricted", LIBFLAG_FRESTRICTED},
                                   {"control", LIBFLAG_FCONTROL},
                                   {"hidden", LIBFLAG_FHIDDEN},
                                   {"hasdiskimage", LIBFLAG_FHASDISKIMAGE}};
const NameTable<WORD> kTypeFlags = {{"appobject", TYPEFLAG_FAPPOBJECT}, {"cancreate", TYPEFLAG_FCANCREATE},
                                    {"hidden", TYPEFLAG_FHIDDEN},       {"dual", TYPEFLAG_FDUAL},
                                    {"nonextensible", TYPEFLAG_FNONEXTENSIBLE},
                                    {"oleautomation", TYPEFLAG_FOLEAUTOMATION}};
const NameTable<WORD> kFuncFlags = {{"restricted", FUNCFLAG_FRESTRICTED}, {"hidden", FUNCFLAG_FHIDDEN}};
const NameTable<WORD> kImplFlags = {
    {"default", IMPLTYPEFLAG_FDEFAULT}, {"source", IMPLTYPEFLAG_FSOURCE}, {"restricted", IMPLTYPEFLAG_FRESTRICTED}};
// "native" resolves to NativeSysKind() at static initialisation.
const NameTable<uint16_t> kSysKinds = {
    {"win16", SYS_WIN16}, {"win32", SYS_WIN32}, {"mac", SYS_MAC}, {"win64", SYS_WIN64}, {"native", NativeSysKind()}};
const NameTable<uint8_t> kCallConvs = {{"cdecl", CC_CDECL}, {"stdcall", CC_STDCALL}};
const NameTable<uint8_t> kMemberKinds = {{"method", INVOKE_FUNC},
                                         {"propget", INVOKE_PROPERTYGET},
                                         {"propput", INVOKE_PROPERTYPUT},
                                         {"propputref", INVOKE_PROPERTYPUTREF}};

template <typename T>
std::optional<T> Lookup(const NameTable<T>& table, std::string_view name) {
  for (const auto& [key, value] : table) {
    if (key == name) return value;
  }
  return std::nullopt;
}

class Parser {
public:
  // lexer_ is declared before tokens_, so it is constructed first; tokens_ depends on that order,
  // and any lexing error is thrown from this constructor.
  Parser(std::string_view text, const std::string& source) : lexer_(text, source), tokens_(lexer_.Tokens()) {}

  LibraryModel Library();

private:
  const Token& Peek() const { return tokens_[pos_]; }
  // Next never moves past the closing End token, so Peek stays valid however many tokens the
  // parser asks for.
  Token Next() {
    Token token = tokens_[pos_];
    if (token.kind != TokenKind::End) ++pos_;
    return token;
  }
  [[noreturn]] void Fail(const std::string& problem) const { lexer_.Fail(Peek().line, problem); }
  Token Expect(TokenKind kind, const char* what) {
    if (Peek().kind != kind) Fail(std::string("expected ") + what + ", found '" + Peek().text + "'");
    return Next();
  }
  std::string Word() { return Expect(TokenKind::Word, "a name").text; }
  void EndStatement() { Expect(TokenKind::Semicolon, "';'"); }

  template <typename T>
  T Choose(const NameTable<T>& table, const char* what) {
    const std::string word = Word();
    auto value = Lookup(table, word);
    // Errors are reported at the line of the word that was just consumed, not at the token that
    // follows it.
    if (!value) lexer_.Fail(tokens_[pos_ - 1].line, std::string("unknown ") + what + " '" + word + "'");
    return *value;
  }
  // Flag words up to the ';'.
  WORD Flags(const NameTable<WORD>& table, const char* what) {
    WORD flags = 0;
    while (Peek().kind == TokenKind::Word) flags |= Choose(table, what);
    EndStatement();
    return flags;
  }
  int64_t Number() {
    const std::string word = Word();
    // A "0x" or "0X" prefix selects base 16, so "0x409" gives 1033. The whole word must be
    // consumed, so "12ab" is rejected.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const bool negative = !hex && !word.empty() && word[0] == '-';
    int64_t value = 0;
    const char* first = word.data() + (hex ? 2 : 0);
    auto [end, error] = std::from_chars(first, word.data() + word.size(), value, hex ? 16 : 10);
    if (negative || error != std::errc() || end != word.data() + word.size()) Fail("bad number '" + word + "'");
    return value;
  }
  int64_t NumberIn(int64_t low, int64_t high, const char* what) {
    const int64_t value = Number();
    if (value < low || value > high) lexer_.Fail(tokens_[pos_ - 1].line, std::string(what) + " out of range");
    EndStatement();
    return value;
  }
  GUID Uuid() {
    const Token token = Expect(TokenKind::Guid, "a uuid");
    auto guid = ParseGuid(token.text);
    if (!guid) lexer_.Fail(token.line, "bad uuid '" + token.text + "'");
    EndStatement();
    return *guid;
  }
  std::pair<WORD, WORD> Version() {
    const std::string word = Word();
    const size_t dot = word.find('.');
    unsigned major = 0, minor = 0;
    const char* end = word.data() + word.size();
    // A version needs digits on both sides of the first dot, and each part must fit in 16 bits.
    // "1.2.3" fails because the minor parse stops at the second dot, before the end of the word.
    const bool ok = dot != std::string::npos &&
                    std::from_chars(word.data(), word.data() + dot, major).ptr == word.data() + dot &&
                    std::from_chars(word.data() + dot + 1, end, minor).ptr == end && major <= 0xFFFF &&
                    minor <= 0xFFFF && dot > 0 && dot + 1 < word.size();
    if (!ok) Fail("bad version '" + word + "' (expected major.minor)");
    EndStatement();
    return {static_cast<WORD>(major), static_cast<WORD>(minor)};
  }
  std::string Text() {
    std::string text = Expect(TokenKind::String, "a string").text;
    EndStatement();
    return text;
  }

  bool LibraryItem(const std::string& key, LibraryModel& library);
  TypeModel Interface();
  bool InterfaceItem(const std::string& key, TypeModel& type);
  FuncModel Member(uint8_t kind, const TypeModel& type);
  ParamModel Param();
  TypeModel CoClass();
  bool CommonTypeItem(const std::string& key, TypeModel& type);

  Lexer lexer_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

LibraryModel Parser::Library() {
  // The first token must be the word "library"; a non-word first token already fails inside
  // Word().
  if (Word() != "library") lexer_.Fail(tokens_[0].line, "a description starts with 'library'");
  LibraryModel library;
  // The syskind defaults to the native one unless a "syskind" item overrides it.
  library.syskind = NativeSysKind();
  library.name = Word();
  Expect(TokenKind::Open, "'{'");
  while (Peek().kind == TokenKind::Word) {
    const int line = Peek().line;
    const std::string key = Word();
    if (!LibraryItem(key, library)) lexer_.Fail(line, "unknown library item '" + key + "'");
  }
  Expect(TokenKind::Close, "'}'");
  // Nothing may follow the library's closing brace.
  Expect(TokenKind::End, "the end of the description");
  std::string problem = ValidateLibrary(library);
  // Validation problems carry no token of their own, so they are reported at the line of the End
  // token.
  if (!problem.empty()) lexer_.Fail(tokens_[pos_].line, problem);
  return library;
}

bool Parser::LibraryItem(const std::string& key, LibraryModel& library) {
  if (key == "uuid") {
    library.libid = Uuid();
  } else if (key == "version") {
    std::tie(library.major, library.minor) = Version();
  } else if (key == "lcid") {
    library.lcid = static_cast<LCID>(NumberIn(0, UINT32_MAX, "lcid"));
  } else if (key == "syskind") {
    library.syskind = Choose(kSysKinds, "system kind");
    EndStatement();
  } else if (key == "helpstring") {
    library.help = Text();
  } else if (key == "helpfile") {
    library.help_file = Text();
  } else if (key == "helpcontext") {
    library.help_context = static_cast<DWORD>(NumberIn(0, UINT32_MAX, "helpcontext"));
  } else if (key == "flags") {
    library.lib_flags = Flags(kLibFlags, "library flag");
  } else if (key == "importlib") {
    library.imports.push_back(Text());
  } else if (key == "interface") {
    library.types.push_back(Interface());
  } else if (key == "coclass") {
    library.types.push_back(CoClass());
  } else {
    return false;
  }
  return true;
}

bool Parser::CommonTypeItem(const std::string& key, TypeModel& type) {
  if (key == "uuid") {
    type.guid = Uuid();
  } else if (key == "version") {
    std::tie(type.major, type.minor) = Version();
  } else if (key == "helpstring") {
    type.help = Text();
  } else if (key == "helpcontext") {
    type.help_context = static_cast<DWORD>(NumberIn(0, UINT32_MAX, "helpcontext"));
  } else if (key == "flags") {
    type.type_flags = Flags(kTypeFlags, "type flag");
  } else {
    return false;
  }
  return true;
}

TypeModel Parser::Interface() {
  TypeModel type;
  type.name = Word();
  Expect(TokenKind::Open, "'{'");
  while (Peek().kind == TokenKind::Word) {
    const int line = Peek().line;
    const std::string key = Word();
    if (!InterfaceItem(key, type)) lexer_.Fail(line, "unknown interface item '" + key + "'");
  }
  Expect(TokenKind::Close, "'}'");
  // A dual interface is listed, as on the platform, by its dispatch side.
  if (type.type_flags & TYPEFLAG_FDUAL) {
    type.kind = TKIND_DISPATCH;
    type.type_flags |= TYPEFLAG_FOLEAUTOMATION;
  }
  // Without an explicit base, a dual interface derives from IDispatch and any other interface from
  // IUnknown.
  if (type.base.empty()) type.base = (type.type_flags & TYPEFLAG_FDUAL) ? "IDispatch" : "IUnknown";
  return type;
}

bool Parser::InterfaceItem(const std::string& key, TypeModel& type) {
  if (CommonTypeItem(key, type)) return true;
  if (key == "base") {
    // Member defaults read type.base, so a base named after a member would leave earlier slots
    // wrong. It is therefore refused.
    if (!type.funcs.empty()) Fail("'base' comes before the members");
    type.base = Word();
    EndStatement();
    return true;
  }
  auto kind = Lookup(kMemberKinds, key);
  if (!kind) return false;
  type.funcs.push_back(Member(*kind, type));
  return true;
}

FuncModel Parser::Member(uint8_t kind, const TypeModel& type) {
  FuncModel func;
  func.invoke_kind = kind;
  func.name = Word();
  // Defaults: the next vtable slot after the previous member, and the DISPID
  // of the other half of a property, else one past the highest so far.
  const int first_slot = (type.base == "IDispatch" || (type.base.empty() && (type.type_flags & TYPEFLAG_FDUAL)))
                             ? kIDispatchSlots
                             : kIUnknownSlots;
  // For example, if the previous member sits at slot 9, the next one defaults to slot 10.
  func.vtable_slot = static_cast<uint16_t>(type.funcs.empty() ? first_slot : type.funcs.back().vtable_slot + 1);
  func.dispid = 1;
  for (const FuncModel& other : type.funcs) {
    // With earlier dispids 1 and 4, the default becomes 5. An empty interface starts at 1.
    func.dispid = std::max(func.dispid, other.dispid + 1);
  }
  for (const FuncModel& other : type.funcs) {
    // The second half of a property, such as a propput after a propget of the same name, reuses
    // that dispid.
    if (SameName(other.name, func.name)) func.dispid = other.dispid;
  }
  func.return_vt = VT_HRESULT;
  Expect(TokenKind::Open, "'{'");
  while (Peek().kind == TokenKind::Word) {
    const int line = Peek().line;
    const std::string key = Word();
    if (key == "dispid") {
      // Explicit dispid and slot items override the defaults computed above.
      func.dispid = static_cast<DISPID>(NumberIn(0, INT32_MAX, "dispid"));
    } else if (key == "slot") {
      func.vtable_slot = static_cast<uint16_t>(NumberIn(0, kMaxVtableSlot, "slot"));
    } else if (key == "returns") {
      func.return_vt = Choose(kReturnTypes, "return type");
      EndStatement();
    } else if (key == "callconv") {
      func.call_conv = Choose(kCallConvs, "calling convention");
      EndStatement();
    } else if (key == "helpstring") {
      func.help = Text();
    } else if (key == "helpcontext") {
      func.help_context = static_cast<DWORD>(NumberIn(0, UINT32_MAX, "helpcontext"));
    } else if (key == "flags") {
      func.func_flags = Flags(kFuncFlags, "member flag");
    } else if (key == "param") {
      func.params.push_back(Param());
    } else {
      lexer_.Fail(line, "unknown member item '" + key + "'");
    }
  }
  Expect(TokenKind::Close, "'}'");
  return func;
}

ParamModel Parser::Param() {
  ParamModel param;
  param.name = Word();
  param.vt = Choose(kParamTypes, "parameter type");
  // A parameter is written "param name type flags...;". Its type is one word from kParamTypes, and
  // no flags at all means "in".
  param.flags = Flags(kParamFlags, "parameter flag");
  if (param.flags == 0) param.flags = PARAMFLAG_FIN;
  return param;
}

TypeModel Parser::CoClass() {
  TypeModel type;
  type.kind = TKIND_COCLASS;
  type.name = Word();
  Expect(TokenKind::Open, "'{'");
  while (Peek().kind == TokenKind::Word) {
    const int line = Peek().line;
    const std::string key = Word();
    if (CommonTypeItem(key, type)) continue;
    // Besides the common items, a coclass accepts only "implements Name flags...;".
    if (key != "implements") lexer_.Fail(line, "unknown coclass item '" + key + "'");
    ImplModel impl;
    impl.interface_name = Word();
    impl.flags = Flags(kImplFlags, "implementation flag");
    type.impls.push_back(std::move(impl));
  }
  Expect(TokenKind::Close, "'}'");
  return type;
}

}  // namespace

LibraryModel ParseDescription(std::string_view text, const std::string& source_name) {
  return Parser(text, source_name).Library();
}

}  // namespace snaphook::com::tlbc
