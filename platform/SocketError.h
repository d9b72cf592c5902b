#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

// "Windows socket error: <system text> (<code>), on API '<call>'", the one form
// in which the socket layer reports a failed call, on every platform.
std::string SocketErrorText(const std::error_code& error, std::string_view api);

// The error the socket layer raises when a call fails at once.
class ESocketError : public std::runtime_error {
 public:
  ESocketError(const std::error_code& error, std::string_view api)
      : std::runtime_error(SocketErrorText(error, api)), ErrorCode(error.value()) {}
  explicit ESocketError(const std::string& message) : std::runtime_error(message) {}

  int Code() const { return ErrorCode; }

 private:
  int ErrorCode = 0;
};

// Failures that happen inside the loop with nobody to raise them to (a peer's
// host name that does not resolve) go to the process's reporter: standard
// error unless the host installs another (a message box, the event log).
using TErrorReporter = std::function<void(const std::string& message)>;
void SetPlatformErrorReporter(TErrorReporter reporter);
void ReportPlatformError(const std::string& message);
