#include "formats/IniFile.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "formats/Number.h"

namespace {

std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Cuts the next line off `rest`: lines end in CR LF, LF or a CR alone.
std::string_view NextLine(std::string_view& rest) {
  const std::size_t end = rest.find_first_of("\r\n");
  const std::string_view line = rest.substr(0, end);
  if (end == std::string_view::npos) {
    rest = {};
  } else {
    rest.remove_prefix(rest.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
  }
  return line;
}

// The raw value of the first matching key in the first matching section.
// Windows' profile reader is the model: the names asked for are trimmed like
// the names in the file, lines before the first section header form a section
// with an empty name, a header ends at its last "]", and a "[" line without
// any "]" is no header at all (it reads as a line without "=").
std::optional<std::string> FindValue(const std::string& path, std::string_view section,
                                     std::string_view key) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::string contents{std::istreambuf_iterator<char>(file), {}};
  section = Trim(section);
  key = Trim(key);

  bool inSection = section.empty();
  bool sectionSeen = inSection;
  std::string_view rest = contents;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty()) {
    const std::string_view text = Trim(NextLine(rest));
    if (text.empty() || text.front() == ';') continue;

    if (const std::size_t close = text.rfind(']');
        text.front() == '[' && close != std::string_view::npos) {
      if (inSection) return std::nullopt;  // only the first section of a name counts
      inSection = !sectionSeen && SameName(Trim(text.substr(1, close - 1)), section);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) continue;

    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    if (!SameName(Trim(text.substr(0, equals)), key)) continue;
    return std::string(StripQuotes(Trim(text.substr(equals + 1))));
  }
  return std::nullopt;
}

// The default as the Windows profile reader hands it back: trailing spaces go
// (though never its first character) and matching quotes around it go.
std::string_view DefaultAsWindowsGivesIt(std::string_view value) {
  while (value.size() > 1 && value.back() == ' ') value.remove_suffix(1);
  return StripQuotes(value);
}

}  // namespace

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  std::string value =
      FindValue(Path, section, key).value_or(std::string(DefaultAsWindowsGivesIt(defaultValue)));
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t defaultValue) const {
  return ParseInt32(ReadString(section, key, "")).value_or(defaultValue);
}
