#pragma once
#include <algorithm>
#include <string>
#include <string_view>

// Test texts write each NUL byte as '|', which keeps frames readable and
// avoids "\0" running into a following digit as an octal escape.
inline std::string Bytes(std::string_view text) {
  std::string bytes(text);
  std::replace(bytes.begin(), bytes.end(), '|', '\0');
  return bytes;
}

// The reverse, for failure messages.
inline std::string Printable(std::string_view bytes) {
  std::string text(bytes);
  std::replace(text.begin(), text.end(), '\0', '|');
  return text;
}
