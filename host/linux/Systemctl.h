#pragma once
#include <string>
#include <vector>

// The system's service manager, as far as installing a unit needs it.
bool SystemdRuns();
bool SystemctlIsInstalled();

// Runs systemctl with `arguments`, without a shell; its exit status, or -1
// when it could not be started.
int RunSystemctl(std::vector<std::string> arguments);
// The same, raising an error that names the command when it does not end
// with status 0.
void RunSystemctlOrFail(const std::vector<std::string>& arguments);
