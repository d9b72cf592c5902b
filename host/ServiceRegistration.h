#pragma once
#include <memory>
#include <string>

#include "host/Switches.h"

// The platform's register of services (the service control manager, systemd).
// Both operations raise an error whose message says why they failed; on
// success they may return a remark for the user (empty when none).
class TServiceManager {
 public:
  virtual ~TServiceManager() = default;
  virtual std::string InstallService(const std::string& name, const std::string& displayName) = 0;
  virtual std::string UninstallService(const std::string& name) = 0;
};

// How install mode tells the user the result: message boxes on Windows,
// standard output and standard error on Linux.
class TUserNotices {
 public:
  virtual ~TUserNotices() = default;
  virtual void ShowInformation(const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;
};

// A service name must be an identifier (a letter or "_", then letters, digits
// or "_"); the empty name passes. Raises "''<name>'' is not a valid component
// name" for any other.
void CheckComponentName(const std::string& name);
bool IsValidComponentName(const std::string& name);

// Installs the service when INSTALL is present, else removes it, under the
// process-wide names, and tells the result. A failure is told, not raised;
// SILENT suppresses only the success message.
void RegisterService(const TArguments& arguments, TServiceManager& manager, TUserNotices& notices);
