#pragma once
#include <string>

#include "host/ServiceRegistration.h"

// The folder of the service units: $TARVIK_UNIT_DIR when set and not empty
// (tests and staged installs), else the system's /etc/systemd/system.
std::string UnitDirectory();
bool IsSystemUnitDirectory();
std::string UnitPath(const std::string& serviceName);

// The unit text for the service: the packaged template with the executable's
// path, the names and the executable's folder filled in, each escaped for the
// field it lands in. Raises an error for a text that no unit can hold (a line
// break in a path).
std::string ComposeUnit(const std::string& serviceName, const std::string& displayName,
                        const std::string& executablePath);

// The user that a unit's text names with User= in its [Service] section (the
// last one counts, as for systemd), or "root" when none does.
std::string ConfiguredUser(const std::string& unitText);

// Installs and removes units in UnitDirectory(). Where that is the system's
// folder and systemd runs, systemctl reloads its configuration and enables
// or disables the unit; elsewhere the remark says what was left undone.
class TSystemdServiceManager : public TServiceManager {
 public:
  std::string InstallService(const std::string& name, const std::string& displayName) override;
  std::string UninstallService(const std::string& name) override;
};
