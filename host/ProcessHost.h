#pragma once
#include <memory>
#include <string>

#include "host/ServiceRegistration.h"

// What the start-up sequence needs of the operating system. Each platform
// has one implementation (host/linux, host/windows); the order of the steps
// and the mode choice stay in the shared start-up.
class TProcessHost : public TUserNotices {
 public:
  // Creates or empties the start-up log and writes `text` into it, byte for
  // byte. Raises an error that says why when it cannot.
  virtual void WriteStartupLog(const std::string& text) = 0;
  // Takes the guard that keeps a second process with the same service name
  // from running; false when it is held already or cannot be taken. The
  // guard lasts until the process ends, and dies with it.
  virtual bool TakeSingleInstance(const std::string& name) = 0;
  // The service `name` is installed and configured to run as the user that
  // runs this process. Any failure answers false.
  virtual bool RunsAsServiceAccount(const std::string& name) = 0;
  // Opens the platform's register of services; may raise an error.
  virtual std::unique_ptr<TServiceManager> OpenServiceManager() = 0;
  // The two serving modes. Each returns when the run ends; the servers are
  // stopped before it returns, also when it raises an error.
  virtual void RunServiceMode() = 0;
  virtual void RunDesktopMode() = 0;
  // An error that ends start-up ("Application Error").
  virtual void ShowApplicationError(const std::string& message) = 0;
};

// The platform's host, made once by the entry.
std::unique_ptr<TProcessHost> MakeProcessHost();
