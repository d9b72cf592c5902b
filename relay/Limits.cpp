/*
 * Reads the per-connection limits from the [Limits] section.
 */
#include "relay/Limits.h"

#include "formats/Frame.h"
#include "formats/IniFile.h"
#include "platform/WinSocket.h"

namespace {
std::size_t ReadBound(const TIniFile& settings, const char* key, std::size_t fallback) {
  const std::int32_t value = settings.ReadInteger("Limits", key, static_cast<std::int32_t>(fallback));
  // Zero, negative or absent values give the built-in default, so MaxFrameBytes=0 yields
  // kDefaultMaxFrameBytes.
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}
}  // namespace

TLimits TLimits::Read(const TIniFile& settings) {
  return TLimits{ReadBound(settings, "MaxFrameBytes", kDefaultMaxFrameBytes),
                 ReadBound(settings, "MaxQueueBytes", kDefaultMaxQueueBytes)};
}
