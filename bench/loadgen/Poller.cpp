/*
 * Wraps one epoll set whose events carry a 32-bit caller tag instead of a descriptor, plus helpers
 * for non-blocking IPv4 connects, reset closes, a monotonic clock and reading another process's
 * memory and CPU time from /proc. Connects take two steps: StartConnect begins them, and
 * ConnectResult is read once the socket reports writable or an error.
 */
#include "Poller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <time.h>

TPoller::TPoller() : Epoll(epoll_create1(EPOLL_CLOEXEC)) {
  if (Epoll < 0) throw std::runtime_error("epoll_create1 failed");
}

TPoller::~TPoller() { close(Epoll); }

void TPoller::Add(int fd, std::uint32_t tag, bool wantWrite) {
  epoll_event event{};
  event.events = EPOLLIN | (wantWrite ? EPOLLOUT : 0u);
  event.data.u32 = tag;
  // Only registration throws; Change below ignores a failing epoll_ctl.
  if (epoll_ctl(Epoll, EPOLL_CTL_ADD, fd, &event) != 0) throw std::runtime_error("epoll_ctl add");
}

void TPoller::Change(int fd, std::uint32_t tag, bool wantWrite) {
  epoll_event event{};
  event.events = EPOLLIN | (wantWrite ? EPOLLOUT : 0u);
  event.data.u32 = tag;
  epoll_ctl(Epoll, EPOLL_CTL_MOD, fd, &event);
}

int TPoller::Wait(int timeoutMs) {
  const int count = epoll_wait(Epoll, Events, kMaxEvents, timeoutMs);
  // A failed wait, such as one cut short by a signal, counts as no events.
  return count < 0 ? 0 : count;
}

int StartConnect(const std::string& host, int port, std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    error = "not an IPv4 address: " + host;
    return -1;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // EINPROGRESS is the normal reply of a non-blocking connect, so the descriptor is returned still
  // connecting.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    error = std::string("connect: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectResult(int fd) {
  int result = 0;
  socklen_t size = sizeof result;
  // SO_ERROR holds the deferred connect error, 0 when it succeeded; if getsockopt itself fails its
  // errno is returned.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) return errno;
  return result;
}

void CloseHard(int fd) {
  // Linger on with a zero timeout makes close send a reset and discard unsent data.
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

long ResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmRSS:    1234 kB"; stol skips the blanks and stops before "kB".
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double ProcessCpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which may hold blanks, start past ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  // The stream starts at field 3, the state; eleven fields are skipped so that fields 14 and 15,
  // user and system time in clock ticks, come next.
  for (int field = 3; field < 14; ++field) fields >> skip;
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
