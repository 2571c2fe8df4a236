#pragma once
// Reads the text description of a type library (the format is described in
// platform/com/README.md) into a LibraryModel. Problems raise
// EDescriptionError with "<file>:<line>: <problem>".

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/com/typelib_model.h"

namespace snaphook::com::tlbc {

class EDescriptionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// `source_name` only labels messages. The result passes ValidateLibrary.
LibraryModel ParseDescription(std::string_view text, const std::string& source_name);

}  // namespace snaphook::com::tlbc
