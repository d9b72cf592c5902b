#pragma once
#include <windows.h>

#include <string>

// The hidden main window: its thread runs the message loop of the process,
// it carries the tray icon with its popup menu, begins serving and stops the
// servers when it is destroyed. Relay work itself runs on the relay thread.
class TChatFrm {
 public:
  static constexpr UINT WM_STARTSERVING = WM_USER + 1;  // 0x0401

  TChatFrm();   // creates the window and the tray icon, then FormCreate
  ~TChatFrm();  // FormDestroy, then the icon and the window go
  TChatFrm(const TChatFrm&) = delete;
  TChatFrm& operator=(const TChatFrm&) = delete;

  HWND Handle() const { return Window; }

  // Resolves this server's identity, then starts the servers; errors reach
  // the caller.
  void StartServing(bool asService);

  // An error raised while the loop runs: a message box in desktop mode (one
  // at a time), an event log entry in service mode. Any thread may call it.
  void ReportError(const std::string& message);

  // Runs the message loop until WM_QUIT.
  static void RunMessageLoop();

  int TaskbarCreatedMsg = 0;
  bool ServiceMode = false;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void FormCreate();
  void FormDestroy();
  void WMStartServing();
  void pmnuShutDownClick();
  void ShowPopupMenu();
  void SetTrayIconActive(bool active);
  void ShowError(const std::string& message);

  HWND Window = nullptr;
  HICON Icon = nullptr;
  HBITMAP TitleImage = nullptr;     // menu image 0
  HBITMAP ShutDownImage = nullptr;  // menu image 1
  bool TrayIconActive = false;
  bool N1Visible = true;
  bool pmnuShutDownVisible = true;
  bool ShowingErrorBox = false;
};

extern TChatFrm* ChatFrm;

// Writes an error entry to the Windows event log, with the executable's file
// name as its source.
void WriteErrorToEventLog(const std::string& message);
