// The platform layer's Windows paths, against what Windows itself reports.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <string>

#include "formats/Identity.h"
#include "platform/EventLoop.h"
#include "platform/LocalHost.h"
#include "platform/ServerSocket.h"
#include "platform/SocketError.h"

namespace {

std::string WindowsComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}

// The system's own text for a code, as a message box would show it: no line
// break and no closing period, since it is followed by the code.
std::string SystemText(int code) {
  char text[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (length > 0 && (static_cast<unsigned char>(text[length - 1]) <= ' ' ||
                        text[length - 1] == '.')) {
    --length;
  }
  return std::string(text, length);
}

class WinsockSession {
 public:
  WinsockSession() { WSAStartup(MAKEWORD(2, 2), &Data); }
  ~WinsockSession() { WSACleanup(); }

 private:
  WSADATA Data{};
};

// A listening socket on every address at a free port, held by plain Winsock.
class HeldPort {
 public:
  HeldPort() {
    Socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    int size = sizeof address;
    if (bind(Socket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        listen(Socket, 1) == 0 &&
        getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      Port = ntohs(address.sin_port);
    }
  }
  ~HeldPort() { closesocket(Socket); }

  int Port = 0;

 private:
  WinsockSession Session;
  SOCKET Socket = INVALID_SOCKET;
};

bool CanBindTo(const std::string& dottedAddress) {
  WinsockSession session;
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  const bool parsed = inet_pton(AF_INET, dottedAddress.c_str(), &address.sin_addr) == 1;
  const bool bound =
      parsed && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  closesocket(probe);
  return bound;
}

TEST(WindowsLocalHostTest, ServerIdIsOwnAddressSlashComputerName) {
  const std::string computerName = WindowsComputerName();
  ASSERT_FALSE(computerName.empty());
  LocalAddress.clear();
  LocalServerId.clear();

  ResolveLocalServerId();

  EXPECT_EQ(LocalServerId, LocalAddress + "/" + computerName);
  if (LocalAddress.empty()) GTEST_SKIP() << "this machine's name has no address";
  // A dotted address in network byte order names this machine: a socket can
  // be bound to it. Byte-swapped or padded text could not.
  EXPECT_TRUE(CanBindTo(LocalAddress)) << LocalAddress;
  EXPECT_EQ(LocalAddress.find(" "), std::string::npos);
}

TEST(WindowsLocalHostTest, ResolvingLeavesWinsockUsable) {
  // The look-up pairs its own start-up with a clean-up; a process that
  // started Winsock before must keep it.
  WinsockSession session;
  ResolveLocalServerId();
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(probe, INVALID_SOCKET) << WSAGetLastError();
  closesocket(probe);
}

TEST(WindowsLocalHostTest, SettingsFileLiesBesideExecutableWhateverTheWorkingFolder) {
  char module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::string expected(module, length);
  expected = expected.substr(0, expected.find_last_of("\\/")) + "\\TarvikSrv.ini";

  char original[MAX_PATH + 1] = {};
  GetCurrentDirectoryA(MAX_PATH, original);
  char temp[MAX_PATH + 1] = {};
  GetTempPathA(MAX_PATH, temp);
  ASSERT_TRUE(SetCurrentDirectoryA(temp));
  const std::string found = SettingsFilePath();
  SetCurrentDirectoryA(original);

  EXPECT_EQ(found, expected);
}

TEST(WindowsSocketErrorTest, PortInUseFailsBindWithAddressInUse) {
  HeldPort held;
  ASSERT_NE(held.Port, 0);
  TEventLoop loop;
  TServerSocket server(loop);
  server.Port = held.Port;
  try {
    server.Open();
    FAIL() << "a second listener took a port in use";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), WSAEADDRINUSE);
    // Wine has no text for this code; Windows has.
    const std::string systemText = SystemText(WSAEADDRINUSE);
    const std::string text = error.what();
    EXPECT_TRUE(text.starts_with("Windows socket error: " + systemText)) << text;
    EXPECT_TRUE(text.ends_with(" (10048), on API 'bind'")) << text;
  }
}

TEST(WindowsSocketErrorTest, TextIsTheSystemsMessageForTheWinsockCode) {
  // Winsock codes, not C library ones: the C library would call 10013
  // "Permission denied" and knows nothing of 10022.
  struct {
    std::error_code Error;
    int Code;
  } const cases[] = {
      {asio::error::make_error_code(asio::error::access_denied), WSAEACCES},
      {asio::error::make_error_code(asio::error::invalid_argument), WSAEINVAL},
  };
  for (const auto& c : cases) {
    const std::string systemText = SystemText(c.Code);
    ASSERT_FALSE(systemText.empty()) << c.Code;
    EXPECT_EQ(SocketErrorText(c.Error, "connect"),
              "Windows socket error: " + systemText + " (" + std::to_string(c.Code) +
                  "), on API 'connect'");
  }
}

TEST(WindowsSocketErrorTest, PortOutOfRangeReportsWinsockCode) {
  TEventLoop loop;
  TServerSocket server(loop);
  server.Port = 70000;
  try {
    server.Open();
    FAIL() << "port 70000 was accepted";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), WSAEINVAL);
    EXPECT_EQ(std::string(error.what()),
              "Windows socket error: " + SystemText(WSAEINVAL) + " (10022), on API 'bind'");
  }
}

}  // namespace
