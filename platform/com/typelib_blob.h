#pragma once
// The byte form of a type library (platform/com/README.md describes it).
// Encoding is for the compiler; decoding reads untrusted bytes: every read is
// bounds-checked, every count is checked against the bytes left before
// anything is allocated, and the result passes ValidateLibrary.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/typelib_model.h"

namespace snaphook::com {

inline constexpr char kTypeLibMagic[4] = {'S', 'H', 'T', 'L'};
inline constexpr uint16_t kTypeLibFormatVersion = 1;

// The library as bytes; the library must pass ValidateLibrary.
std::vector<uint8_t> EncodeLibrary(const LibraryModel& library);

enum class DecodeError { None, NotATypeLib, UnsupportedVersion, Corrupt };

struct DecodeResult {
  std::optional<LibraryModel> library;
  DecodeError error = DecodeError::None;
  std::string problem;  // what was wrong, for messages
};
DecodeResult DecodeLibrary(std::span<const uint8_t> bytes);

}  // namespace snaphook::com
