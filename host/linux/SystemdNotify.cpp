#include "host/linux/SystemdNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Sends one datagram to the socket that $NOTIFY_SOCKET names, using a socket made for that single
// send and closed after it.
void NotifySystemd(const std::string& state) {
  const char* socketName = std::getenv("NOTIFY_SOCKET");
  if (socketName == nullptr) return;
  const std::size_t length = std::strlen(socketName);
  sockaddr_un address{};
  // A lone "/" or "@" and names too long for sun_path are dropped. A leading "@" becomes the NUL
  // of the abstract namespace, and the length counts no trailing NUL.
  if (length < 2 || length >= sizeof address.sun_path) return;
  if (socketName[0] != '/' && socketName[0] != '@') return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketName, length);
  if (socketName[0] == '@') address.sun_path[0] = '\0';  // the abstract namespace
  const auto addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);

  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), addressLength);
  close(fd);
}
