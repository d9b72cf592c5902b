#include "platform/SocketError.h"

#include <cstdio>

namespace {

TErrorReporter Reporter;

// The system's text ends in a period and, on Windows, a line break; the code
// follows it in our message, so both go.
std::string SystemMessage(const std::error_code& error) {
  std::string text = error.message();
  while (!text.empty() &&
         (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string SocketErrorText(const std::error_code& error, std::string_view api) {
  std::string text = "Windows socket error: ";
  text += SystemMessage(error);
  text += " (" + std::to_string(error.value()) + "), on API '";
  text += api;
  text += "'";
  return text;
}

void SetPlatformErrorReporter(TErrorReporter reporter) { Reporter = std::move(reporter); }

void ReportPlatformError(const std::string& message) {
  if (Reporter) {
    Reporter(message);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}
