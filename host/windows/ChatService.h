#pragma once
#include <windows.h>

#include <string>

// The service object: ties the process to the service control manager. The
// manager's start order becomes WM_STARTSERVING posted to the main window,
// its stop order WM_QUIT; all serving stays on the main window's thread and
// the relay thread. In install mode it registers or removes the service.
class TChatService {
 public:
  // Throws "''<name>'' is not a valid component name" for a name that is not
  // an identifier.
  TChatService(std::string name, std::string displayName);

  std::string Name;
  std::string DisplayName;  // where empty, Name stands in its place
  bool AllowPause = false;
  bool AllowStop = true;
  bool Interactive = true;

  // Install mode: create and delete the service entry; errors are raised.
  void InstallService(SC_HANDLE manager);
  void UninstallService(SC_HANDLE manager);

  // Service mode: runs the service control dispatcher on a thread of its own
  // and the message loop on this one, until either ends. Returns false when
  // the dispatcher could not start (the manager did not start this process).
  bool Run();

  // What the manager's orders do (on the service's thread).
  void ServiceStart(bool& started);
  void ServiceStop(bool& stopped);

  std::string ShownName() const { return DisplayName.empty() ? Name : DisplayName; }
};

extern TChatService* ChatService;
