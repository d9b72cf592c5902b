#include "platform/SocketError.h"

#include <cstdio>

namespace {
TErrorReporter Reporter;
}

std::string SocketErrorText(const std::error_code& error, std::string_view api) {
  std::string text = "Windows socket error: ";
  text += error.message();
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
