/*
 * Sets the server identity from this computer's name and the first IPv4 address that name resolves
 * to, and finds the settings file beside the running executable. Each platform branch supplies a
 * ReadComputerName and a LookUpAddress that behave alike: an empty name on failure, and an address
 * in dotted decimal text written only on success.
 */
#include "platform/LocalHost.h"

#include "formats/Identity.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

// The POSIX host name is cut to this length so that both platforms give names of the same length.
constexpr std::size_t kMaxComputerName = 15;

#ifdef _WIN32

std::string ReadComputerName() {
  char name[kMaxComputerName + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}

// Winsock 1.1 look-up, as the server has always done it.
bool LookUpAddress(const std::string& name, std::string& address) {
  WSADATA data;
  // Winsock version 1.1 is asked for; WSACleanup below balances every successful start.
  if (WSAStartup(0x0101, &data) != 0) return false;
  bool found = false;
  if (const hostent* host = gethostbyname(name.c_str());
      host != nullptr && host->h_addr_list != nullptr && host->h_addr_list[0] != nullptr) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(host->h_addr_list[0]);
    address = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
              std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
    found = true;
  }
  WSACleanup();
  return found;
}

#else

std::string ReadComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the array leaves the zeroed last byte as a terminator, even when a long
  // name is cut short.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  if (text.size() > kMaxComputerName) text.resize(kMaxComputerName);
  return text;
}

bool LookUpAddress(const std::string& name, std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return false;
  bool ok = false;
  if (found != nullptr && found->ai_addr != nullptr) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    address = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
              std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
    ok = true;
  }
  freeaddrinfo(found);
  return ok;
}

#endif

}  // namespace

void ResolveLocalServerId() {
  const std::string computerName = ReadComputerName();
  std::string address;
  if (LookUpAddress(computerName, address)) LocalAddress = address;
  LocalServerId = ComposeServerId(LocalAddress, computerName);
}

std::string ExecutableDirectory() {
#ifdef _WIN32
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  const auto slash = text.find_last_of("\\/");
#else
  char path[PATH_MAX + 1] = {};
  // readlink adds no terminator and returns -1 on failure, so the length is used explicitly and a
  // failure gives empty text.
  const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
  std::string text(path, length > 0 ? static_cast<std::size_t>(length) : 0);
  const auto slash = text.find_last_of('/');
#endif
  // Empty text, or a path without a separator, gives "."; "/opt/relay/bin/srv" gives
  // "/opt/relay/bin".
  return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}

std::string SettingsFilePath() {
#ifdef _WIN32
  return ExecutableDirectory() + "\\TarvikSrv.ini";
#else
  return ExecutableDirectory() + "/TarvikSrv.ini";
#endif
}
