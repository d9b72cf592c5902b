// The physical limit for fan-out on this machine: an epoll loop that copies
// every whole frame it reads to every other connection, with one write per
// connection per read and nothing else (no names, no routing, no envelopes).
//
//   tarvik_bare_forwarder PORT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Per-connection state kept in Peers at the index equal to its descriptor; Fd is -1 in a free
// slot, which main checks before handling an event.
struct TPeer {
  int Fd = -1;
  std::string Pending;  // a frame not yet whole
  std::string Output;   // what the kernel did not take yet
};

// Set by the SIGTERM and SIGINT handlers; main notices it within one 200 ms wait.
volatile std::sig_atomic_t Stopping = 0;
std::vector<TPeer> Peers;  // indexed by descriptor
// Live descriptors in no fixed order, walked on every read to fan frames out.
std::vector<int> Open;
int Epoll = -1;

// EPOLL_CTL_MOD needs the descriptor already registered; EPOLLOUT is on only while Output holds
// bytes, since a level-triggered writable socket would wake the loop on every wait.
void Watch(int fd, bool wantWrite) {
  epoll_event event{};
  event.events = EPOLLIN | (wantWrite ? EPOLLOUT : 0u);
  event.data.fd = fd;
  epoll_ctl(Epoll, EPOLL_CTL_MOD, fd, &event);
}

// The default TPeer sets Fd to -1, so later events for this descriptor in the same batch are
// skipped; removal from Open swaps with the last entry.
void Drop(int fd) {
  epoll_ctl(Epoll, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  Peers[static_cast<std::size_t>(fd)] = TPeer{};
  for (std::size_t i = 0; i < Open.size(); ++i) {
    if (Open[i] == fd) {
      Open[i] = Open.back();
      Open.pop_back();
      break;
    }
  }
}

// Writes directly only when nothing is queued, so new bytes never overtake queued ones; e.g. 100
// bytes with 60 written leaves 40 in Output and turns EPOLLOUT on.
void Send(TPeer& peer, std::string_view bytes) {
  if (peer.Output.empty()) {
    const ssize_t written = write(peer.Fd, bytes.data(), bytes.size());
    if (written == static_cast<ssize_t>(bytes.size())) return;
    if (written > 0) bytes.remove_prefix(static_cast<std::size_t>(written));
    Watch(peer.Fd, true);
  }
  peer.Output.append(bytes);
}

// The whole frames at the front of `bytes`.
std::size_t WholeFrames(std::string_view bytes) {
  // Frames are "length\0payload", the decimal length counting payload bytes; for "5\0hello3\0ab"
  // it returns 7, as the second frame claims 3 bytes but has only 2.
  std::size_t at = 0;
  while (at < bytes.size()) {
    const void* nul = std::memchr(bytes.data() + at, '\0', bytes.size() - at);
    if (nul == nullptr) break;
    const std::size_t digitsEnd = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
    const std::size_t length = std::strtoul(std::string(bytes.substr(at, digitsEnd - at)).c_str(), nullptr, 10);
    if (bytes.size() - digitsEnd - 1 < length) break;
    at = digitsEnd + 1 + length;
  }
  return at;
}

// End of file or a hard error drops the peer; leftover bytes are joined in front, and all whole
// frames go to each other peer as one Send, never back to the sender.
void ReadFrom(int fd, std::vector<char>& buffer) {
  TPeer& peer = Peers[static_cast<std::size_t>(fd)];
  const ssize_t count = read(fd, buffer.data(), buffer.size());
  if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) return Drop(fd);
  if (count < 0) return;
  std::string_view input(buffer.data(), static_cast<std::size_t>(count));
  if (!peer.Pending.empty()) {
    peer.Pending.append(input);
    input = peer.Pending;
  }
  const std::size_t whole = WholeFrames(input);
  if (whole > 0) {
    const std::string_view frames = input.substr(0, whole);
    for (const int other : Open) {
      if (other != fd) Send(Peers[static_cast<std::size_t>(other)], frames);
    }
  }
  // Copied first because input may view Pending itself, which the assignment replaces.
  const std::string rest(input.substr(whole));
  Peers[static_cast<std::size_t>(fd)].Pending = rest;
}

// Runs only while Output has bytes; what the kernel leaves stays queued with the watch still on.
void WriteTo(int fd) {
  TPeer& peer = Peers[static_cast<std::size_t>(fd)];
  const ssize_t written = write(fd, peer.Output.data(), peer.Output.size());
  if (written < 0) {
    if (errno != EAGAIN && errno != EINTR) Drop(fd);
    return;
  }
  peer.Output.erase(0, static_cast<std::size_t>(written));
  if (peer.Output.empty()) Watch(fd, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvik_bare_forwarder PORT\n");
    return 2;
  }
  // A write to a departed peer then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, [](int) { Stopping = 1; });
  std::signal(SIGINT, [](int) { Stopping = 1; });

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4096) != 0) {
    std::perror("listen");
    return 1;
  }
  Epoll = epoll_create1(0);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(Epoll, EPOLL_CTL_ADD, listener, &event);

  std::vector<char> buffer(256 * 1024);
  epoll_event events[512];
  while (!Stopping) {
    const int count = epoll_wait(Epoll, events, 512, 200);
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        // Accepts until accept4 fails, since one readiness event can stand for many waiting
        // connections.
        for (int accepted; (accepted = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
          setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          if (Peers.size() <= static_cast<std::size_t>(accepted)) Peers.resize(static_cast<std::size_t>(accepted) + 1);
          Peers[static_cast<std::size_t>(accepted)].Fd = accepted;
          Open.push_back(accepted);
          epoll_event added{};
          added.events = EPOLLIN;
          added.data.fd = accepted;
          epoll_ctl(Epoll, EPOLL_CTL_ADD, accepted, &added);
        }
        continue;
      }
      if (Peers[static_cast<std::size_t>(fd)].Fd < 0) continue;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadFrom(fd, buffer);
      // ReadFrom may have just dropped this peer.
      if ((events[i].events & EPOLLOUT) && Peers[static_cast<std::size_t>(fd)].Fd >= 0) WriteTo(fd);
    }
  }
  return 0;
}
