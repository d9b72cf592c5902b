/*
 * Hands the rest of the client command-line arguments and input lines as UTF-8. On Windows these
 * come from the wide-character calls and are converted, and console input and piped input are read
 * differently; elsewhere the bytes pass through unchanged.
 */
#include "tools/chat/SystemText.h"

#include <iostream>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

namespace {

std::string ToUtf8(const wchar_t* text, int length) {
  if (length == 0) return {};
  // The first call only measures the UTF-8 size, and the second fills a string of exactly that
  // size.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

bool StdinIsConsole(HANDLE input) {
  DWORD mode = 0;
  return GetConsoleMode(input, &mode) != 0;
}

// Ctrl-Z at the start of a console line is the end of input, as for cmd.
bool ReadConsoleLine(HANDLE input, std::string& line) {
  std::wstring wide;
  wchar_t chunk[512];
  DWORD count = 0;
  // One console read may stop before a line end, so reading goes on until the text ends in LF or a
  // read returns nothing.
  while (wide.empty() || wide.back() != L'\n') {
    if (!ReadConsoleW(input, chunk, 512, &count, nullptr) || count == 0) break;
    wide.append(chunk, count);
  }
  if (wide.empty() || wide.front() == L'\x1a') return false;
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  line = ToUtf8(wide.data(), static_cast<int>(wide.size()));
  return true;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // Index 0 is the program name and is skipped; a null result leaves the list empty.
  for (int i = 1; wide != nullptr && i < count; ++i) {
    arguments.push_back(ToUtf8(wide[i], static_cast<int>(wcslen(wide[i]))));
  }
  LocalFree(wide);
  return arguments;
}

void PrepareConsoleOutput() { SetConsoleOutputCP(CP_UTF8); }

bool ReadInputLine(std::string& line) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (StdinIsConsole(input)) return ReadConsoleLine(input, line);
  if (!std::getline(std::cin, line)) return false;
  // Piped input written on Windows may end its lines with CRLF, and getline keeps the CR.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

#else

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrepareConsoleOutput() {}

bool ReadInputLine(std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); }

#endif
