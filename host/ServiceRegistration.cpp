/*
 * Checks service names and carries out install mode. RegisterService picks install or removal from
 * the switches, asks the service manager to do it and reports the outcome through the notices
 * instead of raising it.
 */
#include "host/ServiceRegistration.h"

#include <exception>
#include <stdexcept>

namespace {

bool IsLetterOrUnderscore(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string FailureMessage(bool install, const std::string& shownName, const std::string& reason) {
  return std::string("Service \"") + shownName + "\" failed to " + (install ? "install" : "uninstall") +
         " with error: \"" + reason + "\"";
}

}  // namespace

// The loop never runs for the empty name, so it passes. A digit fails only in first place, and any
// byte outside ASCII letters, digits and "_" fails.
bool IsValidComponentName(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!IsLetterOrUnderscore(name[i]) && !(i > 0 && IsDigit(name[i]))) return false;
  return true;
}

void CheckComponentName(const std::string& name) {
  if (!IsValidComponentName(name))
    throw std::runtime_error("''" + name + "'' is not a valid component name");
}

void RegisterService(const TArguments& arguments, TServiceManager& manager, TUserNotices& notices) {
  const bool install = HasSwitch(arguments, "INSTALL");
  const bool silent = HasSwitch(arguments, "SILENT");
  const std::string& shownName = ServiceDisplayName.empty() ? ServiceName : ServiceDisplayName;
  std::string remark;
  // Only std::exception is caught here. A failure becomes a single error notice, for example:
  // Service "Tarvik Server" failed to install with error: "...".
  try {
    remark = install ? manager.InstallService(ServiceName, ServiceDisplayName)
                     : manager.UninstallService(ServiceName);
  } catch (const std::exception& error) {
    notices.ShowError(FailureMessage(install, shownName, error.what()));
    return;
  }
  if (silent) return;
  notices.ShowInformation(install ? "Service installed successfully" : "Service uninstalled successfully");
  if (!remark.empty()) notices.ShowInformation(remark);
}
