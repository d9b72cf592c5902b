// The process host on Linux: a foreground server, or a systemd service when
// its unit exists and names the user the process runs as. Install mode writes
// or removes that unit.
#include <cstdio>

#include "host/ProcessHost.h"
#include "host/linux/ServeUntilSignal.h"
#include "host/linux/ErrorOutput.h"
#include "host/linux/SafeFile.h"
#include "host/linux/ServiceAccount.h"
#include "host/linux/SingleInstance.h"
#include "host/linux/SystemdNotify.h"
#include "host/linux/SystemdUnit.h"
#include "platform/LocalHost.h"
#include "platform/SocketError.h"

namespace {

class TLinuxHost : public TProcessHost {
 public:
  TLinuxHost() { SetPlatformErrorReporter(WriteErrorLine); }

  // Linux has no "c:\"; the log lives beside the executable, as the settings do.
  void WriteStartupLog(const std::string& text) override {
    RewriteFileNoFollow(ExecutableDirectory() + "/tarvik.log", text);
  }

  bool TakeSingleInstance(const std::string& name) override { return TakeInstanceName(name); }

  bool RunsAsServiceAccount(const std::string& name) override { return RunsAsUnitUser(name); }

  std::unique_ptr<TServiceManager> OpenServiceManager() override {
    return std::make_unique<TSystemdServiceManager>();
  }

  // systemd learns when the ports are open and when the stop begins. A start
  // that fails goes to the journal and the service stays up, as a service
  // whose start failed does on Windows.
  void RunServiceMode() override {
    TServingEvents events;
    events.Ready = [] { NotifySystemd("READY=1"); };
    events.Stopping = [] { NotifySystemd("STOPPING=1"); };
    events.StartFailed = WriteErrorLine;
    ServeUntilSignal(events);
  }

  void RunDesktopMode() override { ServeUntilSignal(TServingEvents{}); }

  void ShowInformation(const std::string& text) override {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }

  void ShowError(const std::string& text) override { WriteErrorLine(text); }

  void ShowApplicationError(const std::string& message) override {
    WriteErrorLine("Application Error: " + message);
  }
};

}  // namespace

std::unique_ptr<TProcessHost> MakeProcessHost() { return std::make_unique<TLinuxHost>(); }
