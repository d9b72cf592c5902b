#pragma once
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One end of a loopback TCP connection driven by the test itself, in the
// relay's own thread: it never blocks once connected. Service() writes what
// the test queued and reads what has arrived; the harness calls it while it
// runs the relay's loop.
class TFakeSocket {
 public:
  explicit TFakeSocket(asio::ip::tcp::socket socket);
  TFakeSocket(const TFakeSocket&) = delete;
  TFakeSocket& operator=(const TFakeSocket&) = delete;

  // Dials 127.0.0.1:port; a receive buffer size keeps a stalled reader's
  // kernel buffer small. Throws when the connection is refused.
  static std::unique_ptr<TFakeSocket> Dial(asio::io_context& io, std::uint16_t port,
                                           std::optional<int> receiveBufferBytes = {});

  void Send(std::string_view bytes);
  void Service();
  void Close();

  // The payload of the next whole frame that has arrived, if any.
  std::optional<std::string> TakeFrame();

  // Off: nothing is read, so the relay's output to this socket piles up.
  bool Reading = true;

  bool Closed() const { return PeerClosed; }
  std::size_t UnsentBytes() const { return Outbox.size(); }
  const std::string& Unread() const { return Inbox; }

 private:
  asio::ip::tcp::socket Socket;
  std::string Outbox;
  std::string Inbox;
  bool PeerClosed = false;
};

// A listening socket on 127.0.0.1 that plays a peer server for the dialer.
class TFakeListener {
 public:
  explicit TFakeListener(asio::io_context& io, int backlog = 16);

  std::uint16_t Port() const;
  // A connection that has arrived, or null; never blocks.
  std::unique_ptr<TFakeSocket> TryAccept();

 private:
  asio::ip::tcp::acceptor Acceptor;
};

// A port on 127.0.0.1 that was free a moment ago (for settings that need a
// fixed port number).
std::uint16_t FreePort(asio::io_context& io);
