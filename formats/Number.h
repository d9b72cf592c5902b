#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// Reads a signed 32-bit number the way both the frame length prefix and the
// settings file write it: blanks before it are skipped, then an optional "+"
// or "-", then either decimal digits or hexadecimal digits after "$", "0x" or
// "0X". Hexadecimal may use all 32 bits and is taken as two's complement.
// Anything else (empty text, a stray byte anywhere, a value out of range)
// is not a number.
std::optional<std::int32_t> ParseInt32(std::string_view text);
