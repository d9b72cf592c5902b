/*
 * Drives one run of the process. It makes the relay, takes the names from the switches, writes the
 * start-up log, takes the single-instance guard and hands over to one mode, turning any
 * std::exception into an application error and its exit code.
 */
#include "host/Startup.h"

#include <exception>

#include "host/Common.h"
#include "platform/LocalHost.h"

namespace {

// Frees the relay objects whichever way the run leaves.
struct TRelayLifetime {
  TRelayLifetime() { CreateRelay(SettingsFilePath()); }
  ~TRelayLifetime() { DestroyRelay(); }
};

int RunChosenMode(const TArguments& arguments, TProcessHost& host) {
  if (IsInstallMode(arguments)) {
    CheckComponentName(ServiceName);
    const std::unique_ptr<TServiceManager> manager = host.OpenServiceManager();
    RegisterService(arguments, *manager, host);
  } else if (host.RunsAsServiceAccount(ServiceName)) {
    CheckComponentName(ServiceName);
    host.RunServiceMode();
  } else {
    host.RunDesktopMode();
  }
  return 0;
}

}  // namespace

std::string StartupLogText(const std::string& serviceName, const std::string& displayName) {
  return serviceName + "\r\n" + displayName + "\r\n";
}

int RunProcess(const TArguments& arguments, TProcessHost& host) {
  // Held through a pointer so that a failing CreateRelay can be caught here, while a relay that
  // was made is still freed on every later return.
  std::unique_ptr<TRelayLifetime> relay;
  try {
    relay = std::make_unique<TRelayLifetime>();
  } catch (const std::exception& error) {
    host.ShowApplicationError(error.what());
    return kApplicationError;
  }

  // The names are set before the log is written, so the log shows the names this run uses:
  // "TarvikServer\r\nTarvik Server\r\n" when no switch is given.
  const TServiceNames names = ReadServiceNames(arguments);
  ServiceName = names.ServiceName;
  ServiceDisplayName = names.ServiceDisplayName;

  try {
    host.WriteStartupLog(StartupLogText(ServiceName, ServiceDisplayName));
  } catch (const std::exception& error) {
    host.ShowApplicationError(error.what());
    return kStartupLogFailed;
  }

  // A second process under the same name leaves quietly: it may be a service
  // start racing a desktop start, and neither is an error.
  if (!IsInstallMode(arguments) && !host.TakeSingleInstance(ServiceName)) return 0;

  try {
    return RunChosenMode(arguments, host);
  } catch (const std::exception& error) {
    host.ShowApplicationError(error.what());
    return kApplicationError;
  }
}
