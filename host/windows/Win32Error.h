#pragma once
#include <stdexcept>
#include <string>

// A failed Windows call: "Win32 Error.  Code: <n>." and, on the next line, the
// system's text for the code without its trailing blanks, line breaks and full
// stops; "A Win32 API function failed" when the code is 0.
class EWin32Error : public std::runtime_error {
 public:
  explicit EWin32Error(unsigned long code);
  unsigned long Code() const { return ErrorCode; }

 private:
  unsigned long ErrorCode;
};

std::string Win32ErrorText(unsigned long code);

// Raises the calling thread's last system error.
[[noreturn]] void RaiseLastOSError();
