// A small Windows program that the host tests drive under Wine. It reads what
// the tests cannot see from the Linux side:
//   winhost-probe service NAME     the registered configuration of a service
//   winhost-probe box SECONDS      the first message box: title, texts; presses OK
//   winhost-probe menu [ACTION]    opens the tray menu, gives its height, lists
//                                  its items where the system lets another
//                                  process read them, and
//                                  picks "Shut down server", leaves it open
//                                  ("open", for a screenshot) or closes it
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int ShowService(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceA(manager, name, SERVICE_QUERY_CONFIG) : nullptr;
  if (service == nullptr) {
    std::printf("error=%lu\n", GetLastError());
    return 1;
  }
  DWORD needed = 0;
  QueryServiceConfigA(service, nullptr, 0, &needed);
  std::string buffer(needed, '\0');
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  if (!QueryServiceConfigA(service, config, needed, &needed)) {
    std::printf("error=%lu\n", GetLastError());
    return 1;
  }
  std::printf("type=0x%lx\nstart=%lu\nerror_control=%lu\n", config->dwServiceType,
              config->dwStartType, config->dwErrorControl);
  std::printf("path=%s\naccount=%s\ndisplay=%s\n", config->lpBinaryPathName,
              config->lpServiceStartName ? config->lpServiceStartName : "",
              config->lpDisplayName ? config->lpDisplayName : "");
  std::printf("dependencies=%s\n", config->lpDependencies ? config->lpDependencies : "");
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return 0;
}

// The first visible window of the class: a box is found once it is up,
// with its title and texts set.
HWND WaitForWindow(const char* windowClass, DWORD milliseconds) {
  for (DWORD waited = 0; waited < milliseconds; waited += 100) {
    HWND window = FindWindowA(windowClass, nullptr);
    if (window != nullptr && IsWindowVisible(window)) return window;
    Sleep(100);
  }
  return nullptr;
}

// One line per text: line breaks inside it are written as "\n".
void PrintText(const char* key, const char* text) {
  std::printf("%s=", key);
  for (const char* c = text; *c != 0; ++c) {
    if (*c == '\n') {
      std::printf("\\n");
    } else if (*c != '\r') {
      std::putchar(*c);
    }
  }
  std::printf("\n");
}

BOOL CALLBACK PrintStaticText(HWND child, LPARAM) {
  char className[64] = {};
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Static") != 0) return TRUE;
  char text[2048] = {};
  if (GetWindowTextA(child, text, sizeof text) > 0) PrintText("text", text);
  return TRUE;
}

int ReadMessageBox(DWORD seconds) {
  HWND box = WaitForWindow("#32770", seconds * 1000);
  if (box == nullptr) {
    std::printf("no box\n");
    return 3;
  }
  char title[256] = {};
  GetWindowTextA(box, title, sizeof title);
  PrintText("title", title);
  EnumChildWindows(box, PrintStaticText, 0);
  std::fflush(stdout);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  return 0;
}

int UseTrayMenu(bool shutDown, bool leaveOpen) {
  HWND form = FindWindowA("TChatFrm", nullptr);
  if (form == nullptr) {
    std::printf("no window\n");
    return 3;
  }
  // What the tray icon sends when the right button is released over it.
  PostMessageA(form, WM_APP + 1, 0, WM_RBUTTONUP);
  HWND popup = WaitForWindow("#32768", 10000);
  if (popup == nullptr) {
    std::printf("no menu\n");
    return 3;
  }
  Sleep(300);
  std::printf("menu=open\n");
  // Its height tells how many rows it has where its items cannot be read.
  RECT box{};
  GetWindowRect(popup, &box);
  std::printf("height=%ld\n", static_cast<long>(box.bottom - box.top));
  // Another process's menu is readable on Windows; Wine lists nothing.
  const auto menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    MENUITEMINFOA item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_BITMAP;
    item.dwTypeData = text;
    item.cch = sizeof text;
    GetMenuItemInfoA(menu, i, TRUE, &item);
    if (item.fType & MFT_SEPARATOR) {
      std::printf("item=-\n");
    } else {
      std::printf("item=%s image=%s\n", text, item.hbmpItem ? "yes" : "no");
    }
  }
  std::fflush(stdout);
  if (leaveOpen) return 0;
  if (shutDown) {
    PostMessageA(popup, WM_KEYDOWN, VK_UP, 0);  // the last item
    PostMessageA(popup, WM_KEYDOWN, VK_RETURN, 0);
  } else {
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "service" && argc > 2) return ShowService(argv[2]);
  if (command == "box") return ReadMessageBox(argc > 2 ? std::atoi(argv[2]) : 20);
  const std::string action = argc > 2 ? argv[2] : "";
  if (command == "menu") return UseTrayMenu(action == "shutdown", action == "open");
  std::fprintf(stderr, "usage: winhost-probe service NAME | box SECONDS | menu [shutdown|open]\n");
  return 2;
}
