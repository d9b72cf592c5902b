#include "formats/IniFile.h"

#include <fstream>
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

// The raw value of the first matching key in the first matching section.
std::optional<std::string> FindValue(const std::string& path, std::string_view section,
                                     std::string_view key) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;

  bool inSection = false;
  bool sectionSeen = false;
  std::string line;
  bool firstLine = true;
  while (std::getline(file, line)) {
    std::string_view text = line;
    if (firstLine && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    firstLine = false;
    text = Trim(text);
    if (text.empty() || text.front() == ';') continue;

    if (text.front() == '[') {
      const std::size_t close = text.find(']');
      const std::string_view name =
          Trim(text.substr(1, close == std::string_view::npos ? text.size() - 1 : close - 1));
      if (inSection) return std::nullopt;  // only the first section of a name counts
      inSection = !sectionSeen && SameName(name, section);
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

}  // namespace

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  std::string value = FindValue(Path, section, key).value_or(std::string(defaultValue));
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t defaultValue) const {
  return ParseInt32(ReadString(section, key, "")).value_or(defaultValue);
}
