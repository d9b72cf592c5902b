/*
 * Writes message bodies to stdout and the client's own notices and errors to stderr, flushing
 * after every line, switches the standard streams to binary on Windows only, and reads stdin to
 * its end.
 */
#include "tools/chat/Console.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

void PrintBodyLine(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintNotice(std::string_view text) {
  std::fprintf(stderr, "-- %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

void PrintError(std::string_view text) {
  std::fprintf(stderr, "tarvik-chat: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

void UseBinaryStdout() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void UseBinaryStdin() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
}

std::string ReadAllStdin() {
  std::string bytes;
  char chunk[4096];
  std::size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, count);
  return bytes;
}
