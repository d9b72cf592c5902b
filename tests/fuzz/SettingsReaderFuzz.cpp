// The settings reader over arbitrary file contents: it never fails, never
// hands out more than the value limit, reads numbers as ParseInt32 does, and
// still finds a plain key written at the top of the file.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "formats/IniFile.h"
#include "formats/Number.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

const std::string& ScratchPath() {
  static const std::string path = "/tmp/tarvik-fuzz-settings-" + std::to_string(getpid()) + ".ini";
  return path;
}

std::string Alphanumeric(std::string text) {
  std::erase_if(text, [](char c) {
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(12);
  const std::string key = input.ConsumeRandomLengthString(12);
  const std::string knownValue = Alphanumeric(input.ConsumeRandomLengthString(3000));
  const std::string contents = input.ConsumeRemainingBytesAsString();
  {
    std::ofstream file(ScratchPath(), std::ios::binary | std::ios::trunc);
    file << "[Known]\nValue = " << knownValue << "\n" << contents;
  }
  const TIniFile settings(ScratchPath());

  const std::string value = settings.ReadString(section, key, "fallback");
  Require(value.size() <= TIniFile::kMaxValueLength);
  const std::int32_t number = settings.ReadInteger(section, key, -7);
  const std::string raw = settings.ReadString(section, key, "");
  Require(number == ParseInt32(raw).value_or(-7));

  const std::string known = settings.ReadString("known", "VALUE", "");
  Require(known == knownValue.substr(0, TIniFile::kMaxValueLength));
  return 0;
}
