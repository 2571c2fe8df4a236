#pragma once
// PackBits (TIFF compression 32773): a control byte n of 0..127 copies the
// next n + 1 bytes, -127..-1 repeats the next byte 1 - n times, -128 is
// skipped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace snaphook::tiff {

// Decodes `input` into `output` until it is full or the input ends; runs
// are clipped to the output. Returns the bytes written.
size_t PackBitsDecode(std::span<const uint8_t> input, std::span<uint8_t> output);

// Appends the PackBits coding of one row: runs of 4 or more equal bytes
// (at most 128) become repeats, everything else literals of at most 128.
void PackBitsEncode(std::span<const uint8_t> row, std::vector<uint8_t>& out);

}  // namespace snaphook::tiff
