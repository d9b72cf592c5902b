/*
 * Parses the command line. A switch is a sign followed by a word matched without regard to case,
 * and the service names come from the N and D arguments.
 */
#include "host/Switches.h"

std::string ServiceName;
std::string ServiceDisplayName;

namespace {

bool IsSign(char c) { return c == '-' || c == '/' || c == '\\'; }

// Switches are compared without regard to letter case, and only the ASCII
// letters fold: the result must not depend on the process's locale.
char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsSwitch(std::string_view argument, std::string_view word) {
  // The length test rules out prefixes and doubled signs: "/install" matches INSTALL, while
  // "--install" and "/installx" do not.
  if (argument.size() != word.size() + 1 || !IsSign(argument.front())) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (ToUpperAscii(argument[i + 1]) != ToUpperAscii(word[i])) return false;
  return true;
}

bool HasSwitch(const TArguments& arguments, std::string_view word) {
  for (const std::string& argument : arguments)
    if (IsSwitch(argument, word)) return true;
  return false;
}

TServiceNames ReadServiceNames(const TArguments& arguments) {
  TServiceNames names;
  for (const std::string& argument : arguments) {
    // Only the second character is examined, so "-nosvc" sets the name to "osvc". Later arguments
    // override earlier ones, and an empty argument is skipped before front() is read.
    if (argument.empty() || !IsSign(argument.front()) || argument.size() < 2) continue;
    const char letter = ToUpperAscii(argument[1]);
    if (letter == 'N')
      names.ServiceName = argument.substr(2);
    else if (letter == 'D')
      names.ServiceDisplayName = argument.substr(2);
  }
  return names;
}

bool IsInstallMode(const TArguments& arguments) {
  return HasSwitch(arguments, "INSTALL") || HasSwitch(arguments, "UNINSTALL");
}
