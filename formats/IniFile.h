#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Reads the INI settings file the way the Windows profile functions do:
// section and key names match without regard to letter case, blanks around a
// value are dropped, a value in matching quotes loses them, and at most 2047
// characters of a value are taken. The file is opened for each read and never
// written, so it may be edited while the server runs.
class TIniFile {
 public:
  explicit TIniFile(std::string path) : Path(std::move(path)) {}

  const std::string& FileName() const { return Path; }

  // The value, or `defaultValue` when the file, section or key is missing (as
  // Windows gives it back: without trailing spaces or surrounding quotes).
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;

  // The value read as a number (see ParseInt32), or `defaultValue` when it is
  // missing or not a number.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t defaultValue) const;

  static constexpr std::size_t kMaxValueLength = 2047;

 private:
  std::string Path;
};
