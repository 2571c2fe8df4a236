#pragma once
// An ordered list of text lines with the platform's line rules, used for the
// album catalogue files and other small text files.
//
// Reading (SetText): a line ends at CR LF, at a lone CR or at a lone LF, so LF
// followed by CR gives an extra empty line; the text ends at the first NUL;
// a line end at the very end does not add an empty line.
// Writing (Text): every line, the last one included, is followed by CR LF.

#include <string>
#include <string_view>
#include <vector>

namespace snaphook::toolkit {

class TStringList {
public:
  TStringList() = default;

  int Count() const { return static_cast<int>(lines_.size()); }
  bool Empty() const { return lines_.empty(); }
  const std::string& Strings(int index) const;
  void SetStrings(int index, const std::string& line);
  const std::string& operator[](int index) const { return Strings(index); }

  int Add(const std::string& line);
  void Insert(int index, const std::string& line);
  void Delete(int index);
  void Clear() { lines_.clear(); }

  void SetText(std::string_view text);
  std::string Text() const;

  const std::vector<std::string>& Lines() const { return lines_; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

private:
  void CheckIndex(int index, int limit) const;

  std::vector<std::string> lines_;
};

// Splits text into lines by the rules above.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace snaphook::toolkit
