/*
 * Tests ParseInt32 against a table. It accepts decimal with an optional sign and leading blanks,
 * and hexadecimal after "$" or "0x" in either case. Hex digits fill all 32 bits as two's
 * complement. Every other text gives no value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/Number.h"

namespace {

struct TNumberCase {
  std::string_view Text;
  std::optional<std::int32_t> Expected;
};

// Names the empty result so rows read as what they mean.
constexpr std::optional<std::int32_t> kNotANumber = std::nullopt;

TEST(ParseInt32Test, AcceptsOnlyTheWrittenForms) {
  // Hex is read as 32 raw bits, then any sign applies. "$FFFFFFFF" is -1, so "-$FFFFFFFF" is 1,
  // and negating 0x80000000 wraps back to INT32_MIN. A leading blank is accepted but a trailing
  // one is not. The three-byte view "12\0" fails, so the parser reads the view's full length, not
  // up to a NUL.
  const TNumberCase cases[] = {
      // Decimal, with sign and leading blanks.
      {"0", 0},
      {"6666", 6666},
      {"+6666", 6666},
      {"-6666", -6666},
      {"007", 7},
      {"  \t42", 42},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      // Hexadecimal after each marker, either case of digits and marker.
      {"$1A0A", 6666},
      {"$1a0a", 6666},
      {"0x1A0A", 6666},
      {"0X1A0A", 6666},
      {" 0x1a0a", 6666},
      {"-$10", -16},
      {"-0x10", -16},
      {"$7FFFFFFF", INT32_MAX},
      // Hexadecimal uses all 32 bits as two's complement.
      {"$FFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {"-$FFFFFFFF", 1},
      // Not numbers.
      {"", kNotANumber},
      {"   ", kNotANumber},
      {"+", kNotANumber},
      {"-", kNotANumber},
      {"$", kNotANumber},
      {"0x", kNotANumber},
      {"1A0A", kNotANumber},
      {"1a", kNotANumber},
      {"66 66", kNotANumber},
      {"6666x", kNotANumber},
      {"6666 ", kNotANumber},
      {"x6666", kNotANumber},
      {"$1G", kNotANumber},
      {"--5", kNotANumber},
      {"2147483648", kNotANumber},
      {"-2147483649", kNotANumber},
      {"99999999999999999999", kNotANumber},
      {"$100000000", kNotANumber},
      {"0x0000000100000000", kNotANumber},
      {std::string_view("12\0", 3), kNotANumber},
  };
  for (const TNumberCase& c : cases) {
    EXPECT_EQ(ParseInt32(c.Text), c.Expected) << "text \"" << c.Text << "\"";
  }
}

}  // namespace
