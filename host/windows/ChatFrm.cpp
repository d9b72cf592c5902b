/*
 * Runs the process's hidden top-level window, with its tray icon, its popup menu and the route
 * errors take to the user. The constructor passes `this` to CreateWindowExA, and WindowProc stores
 * it in the window's user data, so each later message reaches HandleMessage on this object. Three
 * private messages drive the form: WM_STARTSERVING, posted by the service, begins serving;
 * tray-icon clicks open the menu; WM_RELAYERROR carries a heap string from ReportError on any
 * thread to ShowError on this one. Starting and stopping the servers both go through RunOnRelay,
 * which waits for the work to finish.
 */
#include "host/windows/ChatFrm.h"

#include <shellapi.h>

#include <memory>

#include "formats/Identity.h"
#include "host/Common.h"
#include "host/windows/RelayThread.h"
#include "host/windows/res/ResourceIds.h"
#include "platform/LocalHost.h"

// Set and cleared by TServingRun in the Windows host; the platform error reporter checks it for
// null before using it.
TChatFrm* ChatFrm = nullptr;

namespace {

constexpr char kWindowClass[] = "TChatFrm";
constexpr char kTrayHint[] = "Tarvik Server v.03";
constexpr char kTitleCaption[] = "Tarvik server v.0.1";
constexpr char kShutDownCaption[] = "Shut down server";
constexpr UINT kTrayIconId = 1;
// Both private messages lie in the WM_APP range, so they cannot clash with WM_STARTSERVING, which
// is in the WM_USER range.
constexpr UINT WM_TRAYICON = WM_APP + 1;
constexpr UINT WM_RELAYERROR = WM_APP + 2;  // lParam: a std::string* the window frees
// Item ids start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when nothing is picked.
constexpr UINT kTitleItem = 1;
constexpr UINT kShutDownItem = 2;

// Keeps the text after the last slash or backslash, so "C:\srv\tarvik.exe" gives "tarvik.exe";
// with no separator the whole path is returned.
std::string ExecutableFileName() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  const auto slash = text.find_last_of("\\/");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Inserts by position at the current item count, so each call appends; MIIM_BITMAP puts the image
// beside the caption.
void AppendItem(HMENU menu, UINT id, const char* caption, HBITMAP image) {
  MENUITEMINFOA item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_ID | MIIM_STRING | MIIM_BITMAP;
  item.wID = id;
  item.dwTypeData = const_cast<char*>(caption);
  item.hbmpItem = image;
  InsertMenuItemA(menu, GetMenuItemCount(menu), TRUE, &item);
}

}  // namespace

// Opens and closes an event source on every call; if the source cannot be registered, the message
// is dropped.
void WriteErrorToEventLog(const std::string& message) {
  HANDLE source = RegisterEventSourceA(nullptr, ExecutableFileName().c_str());
  if (source == nullptr) return;
  const char* strings[] = {message.c_str()};
  ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

TChatFrm::TChatFrm() {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  // Because lpCreateParams carries `this`, the static procedure can find this object.
  windowClass.lpfnWndProc = &TChatFrm::WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassA(&windowClass);
  // A top-level window (never shown), so that it hears "TaskbarCreated".
  Window = CreateWindowExA(0, kWindowClass, "Tarvik Server", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                           nullptr, instance, this);
  // The bitmaps are loaded at their own size (0, 0) as DIB sections; the icon is loaded at 32 by
  // 32.
  Icon = static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(IDI_TARVIK), IMAGE_ICON, 32, 32, 0));
  TitleImage = static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(IDB_TITLE),
                                               IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ShutDownImage = static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(IDB_SHUTDOWN),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  // Comes after the window and the icon exist, because the notify data names both.
  SetTrayIconActive(true);
  FormCreate();
}

// Servers are stopped first, while the relay thread still runs, since TServingRun deletes the form
// before calling StopRelayThread. The icon is removed before the window it refers to is destroyed.
TChatFrm::~TChatFrm() {
  FormDestroy();
  SetTrayIconActive(false);
  DestroyWindow(Window);
  DeleteObject(TitleImage);
  DeleteObject(ShutDownImage);
  DestroyIcon(Icon);
}

// Until this runs, TaskbarCreatedMsg stays 0, and HandleMessage ignores it while it is 0.
void TChatFrm::FormCreate() { TaskbarCreatedMsg = RegisterWindowMessageA("TaskbarCreated"); }

void TChatFrm::FormDestroy() {
  // Waits until StopServers has finished on the relay thread; if no relay thread runs, StopServers
  // runs here instead.
  RunOnRelay([] { StopServers(); });
}

// In service mode both flags go false, so the menu shows only the title item; in desktop mode it
// shows title, separator and shut down.
void TChatFrm::StartServing(bool asService) {
  ServiceMode = asService;
  N1Visible = !ServiceMode;
  pmnuShutDownVisible = !ServiceMode;
  // The identity is complete before any component starts: the first LOGIN
  // envelopes already carry it.
  RunOnRelay([] {
    ResolveLocalServerId();
    StartServers();
  });
}

// Posted by ServiceStart. StartServing(true) sets ServiceMode before it can throw, so a start
// error ends up in the event log.
void TChatFrm::WMStartServing() {
  try {
    StartServing(true);
  } catch (const std::exception& error) {
    ShowError(error.what());
  }
}

// Ends RunMessageLoop on this thread; in desktop mode, RunDesktopMode then returns and TServingRun
// tears everything down.
void TChatFrm::pmnuShutDownClick() { PostQuitMessage(0); }

// Posting hands the string to the window's thread; HandleMessage takes ownership of it under
// WM_RELAYERROR.
void TChatFrm::ReportError(const std::string& message) {
  PostMessageA(Window, WM_RELAYERROR, 0, reinterpret_cast<LPARAM>(new std::string(message)));
}

// MessageBoxA runs a nested message loop, so a further WM_RELAYERROR can arrive while a box is up;
// the flag drops it.
void TChatFrm::ShowError(const std::string& message) {
  if (ServiceMode) return WriteErrorToEventLog(message);
  if (ShowingErrorBox) return;  // a box is up already: one at a time is enough
  ShowingErrorBox = true;
  MessageBoxA(Window, message.c_str(), "TarvikSrv", MB_OK | MB_ICONERROR);
  ShowingErrorBox = false;
}

// NIM_DELETE is sent only when the icon was added. The icon is identified by window and id alone,
// so the delete needs no other fields.
void TChatFrm::SetTrayIconActive(bool active) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = Window;
  data.uID = kTrayIconId;
  if (!active) {
    if (TrayIconActive) Shell_NotifyIconA(NIM_DELETE, &data);
    TrayIconActive = false;
    return;
  }
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = WM_TRAYICON;
  data.hIcon = Icon;
  lstrcpynA(data.szTip, kTrayHint, sizeof data.szTip);
  // Records whether the add worked, so a later removal is attempted only for an icon that exists.
  TrayIconActive = Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
}

// The menu is rebuilt on each opening from the visibility flags. TPM_RETURNCMD returns the picked
// id here instead of posting WM_COMMAND.
void TChatFrm::ShowPopupMenu() {
  HMENU menu = CreatePopupMenu();
  AppendItem(menu, kTitleItem, kTitleCaption, TitleImage);
  if (N1Visible) AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  if (pmnuShutDownVisible) AppendItem(menu, kShutDownItem, kShutDownCaption, ShutDownImage);
  POINT cursor;
  GetCursorPos(&cursor);
  SetForegroundWindow(Window);  // so the menu closes when the user clicks elsewhere
  const UINT picked = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                     cursor.x, cursor.y, 0, Window, nullptr);
  // The empty message follows the SetForegroundWindow call above, in the usual tray-menu idiom, so
  // that the next menu opens and closes correctly.
  PostMessageA(Window, WM_NULL, 0, 0);
  DestroyMenu(menu);
  // Runs after the menu is destroyed; picking the title item does nothing.
  if (picked == kShutDownItem) pmnuShutDownClick();
}

// GetMessageA returns 0 for WM_QUIT and -1 on error, and either one ends the loop. The WM_QUIT
// posted by ServiceStop or by the dispatcher thread ends it too.
void TChatFrm::RunMessageLoop() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// WM_NCCREATE comes before most creation messages. Messages that arrive before it find no user
// data and go to DefWindowProcA. Setting Window here gives HandleMessage a handle while creation
// is still running.
LRESULT CALLBACK TChatFrm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<TChatFrm*>(create->lpCreateParams)->Window = window;
  }
  auto* form = reinterpret_cast<TChatFrm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return form->HandleMessage(message, wParam, lParam);
}

LRESULT TChatFrm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The registered message number is only known at run time, so it is tested here and cannot be a
  // case of the switch.
  if (TaskbarCreatedMsg != 0 && message == static_cast<UINT>(TaskbarCreatedMsg)) {
    // A new task bar (the shell restarted): put the icon on it again.
    SetTrayIconActive(false);
    SetTrayIconActive(true);
  }
  switch (message) {
    case WM_STARTSERVING:
      WMStartServing();
      return 0;
    case WM_TRAYICON:
      // With uCallbackMessage set, lParam carries the mouse message that happened on the icon.
      if (lParam == WM_RBUTTONUP) ShowPopupMenu();
      return 0;
    case WM_RELAYERROR: {
      // Takes ownership of the string from ReportError and frees it even if ShowError throws.
      const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
      ShowError(*text);
      return 0;
    }
    default:
      return DefWindowProcA(Window, message, wParam, lParam);
  }
}
