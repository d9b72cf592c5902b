#pragma once
#include <sys/epoll.h>

#include <cstdint>
#include <string>

// A thin level-triggered epoll set; each descriptor carries a 32-bit tag.
class TPoller {
 public:
  TPoller();
  ~TPoller();
  TPoller(const TPoller&) = delete;
  TPoller& operator=(const TPoller&) = delete;

  void Add(int fd, std::uint32_t tag, bool wantWrite);
  void Change(int fd, std::uint32_t tag, bool wantWrite);
  // Waits at most `timeoutMs`; returns the number of events in Events.
  int Wait(int timeoutMs);

  static constexpr int kMaxEvents = 512;
  epoll_event Events[kMaxEvents];

 private:
  int Epoll;
};

// A non-blocking TCP connect to host:port (IPv4); the descriptor, or -1.
int StartConnect(const std::string& host, int port, std::string& error);
// The outcome of a connect once the descriptor is writable; 0 on success.
int ConnectResult(int fd);
// Closes with a reset, so a run of thousands of connections leaves no TIME_WAIT.
void CloseHard(int fd);

// Monotonic nanoseconds.
std::int64_t NowNs();
// The resident memory of process `pid` in KiB, or -1.
long ResidentKiB(int pid);
// User plus system time of process `pid`, all its threads, in seconds; -1 when unknown.
double ProcessCpuSeconds(int pid);
