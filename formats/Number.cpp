/*
 * Parses a signed 32-bit number in one left-to-right pass: skip leading blanks, take a sign,
 * detect a hex marker, then add up the digits in 64 bits with a range check after each one, and
 * apply the sign last.
 */
#include "formats/Number.h"

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Rejects text that holds no digit after the blanks, sign or marker, such as "", "-" or "0x".
  if (i == text.size()) return std::nullopt;  // no digits at all

  // 64 bits hold every accepted magnitude with room to detect overflow.
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (hex) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      magnitude = magnitude * 16 + static_cast<unsigned>(digit);
      if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    } else {
      if (c < '0' || c > '9') return std::nullopt;
      magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
      // Decimal admits 2^31 so that "-2147483648" passes; the same magnitude without a minus is
      // rejected further down.
      if (magnitude > 0x80000000ull) return std::nullopt;
    }
  }

  if (hex) {
    // Two's complement: "$FFFFFFFF" is -1.
    const auto bits = static_cast<std::uint32_t>(magnitude);
    const auto value = static_cast<std::int32_t>(bits);
    // Negating hex wraps as well: "-$1" yields bits 0xFFFFFFFF, that is -1.
    return negative ? static_cast<std::int32_t>(0u - bits) : value;
  }
  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  // Only a positive decimal of 2147483648 can reach this point out of range.
  if (magnitude > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(magnitude);
}
