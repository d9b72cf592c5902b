/*
 * Builds the message texts for Windows error codes from the system's own text, with FormatMessageA
 * allocating it.
 */
#include "host/windows/Win32Error.h"

#include <windows.h>

namespace {

std::string SystemText(unsigned long code) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  // A failed FormatMessageA gives length 0, so the text is empty.
  std::string text(buffer != nullptr ? buffer : "", length);
  LocalFree(buffer);
  // Trims the end only, so "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string Win32ErrorText(unsigned long code) {
  if (code == 0) return "A Win32 API function failed";
  return "Win32 Error.  Code: " + std::to_string(code) + ".\n" + SystemText(code);
}

EWin32Error::EWin32Error(unsigned long code)
    : std::runtime_error(Win32ErrorText(code)), ErrorCode(code) {}

void RaiseLastOSError() { throw EWin32Error(GetLastError()); }
