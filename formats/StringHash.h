#pragma once
#include <functional>
#include <string>
#include <string_view>

// Lets hash maps keyed by std::string be searched with a string_view, without
// building a string for every look-up.
struct TStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
