/*
 * Connects the process to the service control manager. Run starts the dispatcher on its own thread
 * while this thread runs the window's message loop. The manager calls ServiceMain, which registers
 * the control handler, reports start pending, and posts WM_STARTSERVING through ServiceStart. It
 * then reports running and blocks on the StopRequested event. Once a stop order sets that event,
 * it posts WM_QUIT and reports stopped. ChatService and ChatFrm must both exist before Run.
 */
#include "host/windows/ChatService.h"

#include <thread>

#include "host/ServiceRegistration.h"
#include "host/windows/ChatFrm.h"
#include "host/windows/Win32Error.h"

TChatService* ChatService = nullptr;

namespace {

constexpr DWORD kServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;  // 0x110

SERVICE_STATUS_HANDLE StatusHandle = nullptr;
HANDLE StopRequested = nullptr;  // set by the control handler
// Grows with each pending report: a start reports 1 and a later stop 2. Other states report 0.
DWORD CheckPoint = 0;

// The only caller of SetServiceStatus: no controls while starting, stop and
// shutdown otherwise.
void ReportStatus(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = kServiceType;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  status.dwWin32ExitCode = NO_ERROR;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  status.dwCheckPoint = pending ? ++CheckPoint : 0;
  // Tells the manager to expect the next report within 3000 ms while a state change is pending.
  status.dwWaitHint = pending ? 3000 : 0;
  SetServiceStatus(StatusHandle, &status);
}

// Runs on the dispatcher's thread: only records the order and returns.
void WINAPI ServiceControlHandler(DWORD code) {
  switch (code) {
    case SERVICE_CONTROL_STOP:
      ReportStatus(SERVICE_STOP_PENDING);
      SetEvent(StopRequested);
      break;
    case SERVICE_CONTROL_SHUTDOWN:
      ReportStatus(SERVICE_STOPPED);  // the dispatcher returns and the loop ends
      break;
    default:
      break;
  }
}

// The service's own thread: start, wait for the stop order, stop.
void WINAPI ServiceMain(DWORD, char**) {
  StatusHandle = RegisterServiceCtrlHandlerA(ChatService->Name.c_str(), ServiceControlHandler);
  if (StatusHandle == nullptr) return;
  // Manual reset and initially unset, so once the handler sets it, it stays set for the wait
  // below.
  StopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ReportStatus(SERVICE_START_PENDING);
  bool started = false;
  // ServiceStart only posts a message, so running is reported before the window thread has begun
  // serving.
  ChatService->ServiceStart(started);
  ReportStatus(SERVICE_RUNNING);
  WaitForSingleObject(StopRequested, INFINITE);
  bool stopped = false;
  ChatService->ServiceStop(stopped);
  ReportStatus(SERVICE_STOPPED);
}

// Quoted on the command line below, so that spaces in the path survive.
std::string ExecutablePath() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

}  // namespace

TChatService::TChatService(std::string name, std::string displayName)
    : Name(std::move(name)), DisplayName(std::move(displayName)) {
  // Throws for a name that is not an identifier, before any service call uses it.
  CheckComponentName(Name);
}

// With Name "TarvikSrv" the command line is "\"<path>\" -nTarvikSrv", with no space after -n. The
// null account makes the service run as LocalSystem.
void TChatService::InstallService(SC_HANDLE manager) {
  // The manager starts us with our own name as the switch N.
  std::string commandLine = "\"";
  commandLine.append(ExecutablePath()).append("\" -n").append(Name);
  SC_HANDLE service = CreateServiceA(
      manager, Name.c_str(), ShownName().c_str(), SERVICE_ALL_ACCESS, kServiceType,
      SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, commandLine.c_str(), "", nullptr, "", nullptr, "");
  if (service == nullptr) RaiseLastOSError();
  CloseServiceHandle(service);
}

void TChatService::UninstallService(SC_HANDLE manager) {
  SC_HANDLE service = OpenServiceA(manager, Name.c_str(), SERVICE_ALL_ACCESS);
  if (service == nullptr) RaiseLastOSError();
  const BOOL deleted = DeleteService(service);
  // Read before CloseServiceHandle, which may overwrite the thread's last error.
  const DWORD error = GetLastError();
  CloseServiceHandle(service);
  if (!deleted) throw EWin32Error(error);
}

// Reports success once the message is queued; serving begins later on the window's thread.
void TChatService::ServiceStart(bool& started) {
  PostMessageA(ChatFrm->Handle(), TChatFrm::WM_STARTSERVING, 0, 0);
  started = true;
}

void TChatService::ServiceStop(bool& stopped) {
  PostMessageA(ChatFrm->Handle(), WM_QUIT, 0, 0);
  stopped = true;
}

// If the manager did not start the process, StartServiceCtrlDispatcherA fails at once, and the
// posted WM_QUIT ends the loop. The join makes dispatcherError final before it is read.
bool TChatService::Run() {
  const HWND window = ChatFrm->Handle();
  DWORD dispatcherError = 0;
  std::thread dispatcher([&] {
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(Name.c_str()), ServiceMain},
                                    {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) dispatcherError = GetLastError();
    // The dispatcher has returned: the run is over.
    PostMessageA(window, WM_QUIT, 0, 0);
  });
  TChatFrm::RunMessageLoop();
  dispatcher.join();
  if (dispatcherError != 0) WriteErrorToEventLog(Win32ErrorText(dispatcherError));
  return dispatcherError == 0;
}
