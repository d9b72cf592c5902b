// The process host on Windows: a desktop process with a tray icon, or the
// service that the service control manager started; install mode registers
// or removes that service and tells the user in message boxes.
#include <windows.h>

#include "host/ProcessHost.h"
#include "host/Switches.h"
#include "host/windows/ChatFrm.h"
#include "host/windows/ChatService.h"
#include "host/windows/RelayThread.h"
#include "host/windows/ServiceAccount.h"
#include "host/windows/Win32Error.h"
#include "platform/SocketError.h"

namespace {

constexpr char kStartupLogPath[] = "c:\\tarvik.log";

class TWindowsServiceManager : public TServiceManager {
 public:
  TWindowsServiceManager() : Manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
    if (Manager == nullptr) RaiseLastOSError();
  }
  ~TWindowsServiceManager() override { CloseServiceHandle(Manager); }

  std::string InstallService(const std::string&, const std::string&) override {
    ChatService->InstallService(Manager);
    return {};
  }
  std::string UninstallService(const std::string&) override {
    ChatService->UninstallService(Manager);
    return {};
  }

 private:
  SC_HANDLE Manager;
};

// The window and the relay thread for one serving run, torn down in order:
// the window's destruction stops the servers on the relay thread, and only
// then does the thread end, before the relay objects are freed.
class TServingRun {
 public:
  TServingRun() {
    SetPlatformErrorReporter([](const std::string& message) {
      if (ChatFrm != nullptr) ChatFrm->ReportError(message);
    });
    StartRelayThread();
    ChatFrm = new TChatFrm;
  }
  ~TServingRun() {
    delete ChatFrm;
    ChatFrm = nullptr;
    StopRelayThread();
    SetPlatformErrorReporter(nullptr);
  }
};

class TWindowsHost : public TProcessHost {
 public:
  ~TWindowsHost() override { delete ChatService; }

  void WriteStartupLog(const std::string& text) override {
    HANDLE file = CreateFileA(kStartupLogPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseLastOSError();
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok || written != text.size()) throw EWin32Error(error);
  }

  // The mutex is never released: its handle closes when the process ends.
  bool TakeSingleInstance(const std::string& name) override {
    SetLastError(0);
    CreateMutexA(nullptr, TRUE, name.c_str());
    return GetLastError() == 0;
  }

  bool RunsAsServiceAccount(const std::string& name) override {
    return RunsAsConfiguredAccount(name);
  }

  std::unique_ptr<TServiceManager> OpenServiceManager() override {
    ChatService = new TChatService(ServiceName, ServiceDisplayName);
    return std::make_unique<TWindowsServiceManager>();
  }

  void RunServiceMode() override {
    ChatService = new TChatService(ServiceName, ServiceDisplayName);
    TServingRun run;
    ChatFrm->ServiceMode = true;  // errors before serving begins go to the event log too
    ChatService->Run();
  }

  void RunDesktopMode() override {
    TServingRun run;
    ChatFrm->StartServing(false);
    TChatFrm::RunMessageLoop();
  }

  void ShowInformation(const std::string& text) override {
    MessageBoxA(nullptr, text.c_str(), "Information", MB_OK | MB_ICONINFORMATION);
  }
  void ShowError(const std::string& text) override {
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR);
  }
  void ShowApplicationError(const std::string& message) override {
    MessageBoxA(nullptr, message.c_str(), "Application Error", MB_OK | MB_ICONERROR);
  }
};

}  // namespace

std::unique_ptr<TProcessHost> MakeProcessHost() {
  // A failing test or a missing DLL must never wait on a system dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  return std::make_unique<TWindowsHost>();
}
