#pragma once
#include "host/ProcessHost.h"
#include "host/Switches.h"

// Exit code of a start that could not write its start-up log.
constexpr int kStartupLogFailed = 2;
// Exit code of an error that ended start-up.
constexpr int kApplicationError = 1;

// The text of the start-up log: the service name, then the display name,
// each ended by CR LF.
std::string StartupLogText(const std::string& serviceName, const std::string& displayName);

// The whole run of the process, from making the relay objects to freeing
// them: names from the switches, the start-up log, the single-instance guard
// (not when installing) and one of the install, service and desktop modes.
// Returns the process's exit code.
int RunProcess(const TArguments& arguments, TProcessHost& host);
