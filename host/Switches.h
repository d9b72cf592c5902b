#pragma once
#include <string>
#include <string_view>
#include <vector>

// The command line after the program path, one text per argument.
using TArguments = std::vector<std::string>;

// The service's two names; the process-wide copies are set once, at start-up,
// before anything reads them.
struct TServiceNames {
  std::string ServiceName = "TarvikServer";
  std::string ServiceDisplayName = "Tarvik Server";
};
extern std::string ServiceName;
extern std::string ServiceDisplayName;

// True when `argument` is the sign "-", "/" or "\" followed by `word`, letter
// case ignored (a to z only).
bool IsSwitch(std::string_view argument, std::string_view word);
bool HasSwitch(const TArguments& arguments, std::string_view word);

// The defaults, overridden by the switches N and D from first to last: the
// sign, the letter, then the value with nothing between (the value may be
// empty). Any other argument is passed over.
TServiceNames ReadServiceNames(const TArguments& arguments);

// INSTALL or UNINSTALL is present: the run only registers or removes the
// service.
bool IsInstallMode(const TArguments& arguments);
