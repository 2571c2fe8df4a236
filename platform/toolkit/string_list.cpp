/*
 * Keeps an ordered list of lines in a vector, with every index-based method checking its index
 * through CheckIndex first. SetText replaces the whole list with the result of SplitLines, and
 * Text joins the lines back into one block.
 */
#include "platform/toolkit/string_list.h"

#include "platform/toolkit/exceptions.h"

namespace snaphook::toolkit {

std::vector<std::string> SplitLines(std::string_view text) {
  // find returns npos when there is no NUL, and substr(0, npos) then keeps the whole text.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  size_t start = 0;
  // Because the loop stops once start reaches the end, a trailing line break adds no empty line,
  // and empty text gives an empty list.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // Only CR followed by LF is treated as one break, so LF followed by CR is two breaks. For
    // example, "a\n\rb" gives "a", "" and "b".
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index, Count() - 1);
  return lines_[static_cast<size_t>(index)];
}

void TStringList::SetStrings(int index, const std::string& line) {
  CheckIndex(index, Count() - 1);
  lines_[static_cast<size_t>(index)] = line;
}

int TStringList::Add(const std::string& line) {
  lines_.push_back(line);
  return Count() - 1;
}

void TStringList::Insert(int index, const std::string& line) {
  CheckIndex(index, Count());
  lines_.insert(lines_.begin() + index, line);
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count() - 1);
  lines_.erase(lines_.begin() + index);
}

void TStringList::SetText(std::string_view text) { lines_ = SplitLines(text); }

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// limit is the highest index allowed. Insert passes Count(), which allows inserting at the end,
// and the other methods pass Count() - 1.
void TStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index > limit) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

}  // namespace snaphook::toolkit
