/*
 * Gives tests non-blocking loopback TCP ends that run on the same thread as the relay's loop. Dial
 * connects an end to a relay port, and TFakeListener accepts connections the relay dials. Send
 * queues bytes in Outbox and calls Service, which writes as much as the kernel will take and,
 * while Reading is on, drains everything readable into Inbox. A failed write or read marks the
 * peer closed for good. TakeFrame removes whole frames from the front of Inbox and leaves a
 * partial one for a later Service.
 */
#include "support/FakeSocket.h"

#include <array>
#include <asio/connect.hpp>
#include <asio/error.hpp>

#include "formats/Frame.h"

using asio::ip::tcp;

namespace {
// Both codes are checked, because a non-blocking socket may report either one when it has no room
// or no data.
bool WouldBlock(const std::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}
const tcp::endpoint Loopback(std::uint16_t port) {
  return tcp::endpoint(asio::ip::address_v4::loopback(), port);
}
}  // namespace

TFakeSocket::TFakeSocket(tcp::socket socket) : Socket(std::move(socket)) {
  // If the socket blocked, it would stall the one thread that must also run the relay's loop.
  Socket.non_blocking(true);
}

std::unique_ptr<TFakeSocket> TFakeSocket::Dial(asio::io_context& io, std::uint16_t port,
                                               std::optional<int> receiveBufferBytes) {
  tcp::socket socket(io);
  socket.open(tcp::v4());
  if (receiveBufferBytes) {
    socket.set_option(asio::socket_base::receive_buffer_size(*receiveBufferBytes));
  }
  // The listening socket's backlog completes the handshake without the relay's
  // loop running, so a blocking connect is safe here.
  socket.connect(Loopback(port));
  return std::make_unique<TFakeSocket>(std::move(socket));
}

void TFakeSocket::Send(std::string_view bytes) {
  Outbox.append(bytes);
  Service();
}

void TFakeSocket::Service() {
  // After an error or end of stream, nothing further is written or read.
  if (PeerClosed || !Socket.is_open()) return;
  std::error_code error;
  while (!Outbox.empty()) {
    const std::size_t written = Socket.write_some(asio::buffer(Outbox), error);
    // When the kernel buffer is full, the rest stays in Outbox for the next Service.
    if (WouldBlock(error)) break;
    if (error) {
      PeerClosed = true;
      return;
    }
    // A partial write removes only the bytes that actually went out.
    Outbox.erase(0, written);
  }
  // With Reading off, data stays in the kernel buffer, so the relay's sends to this socket
  // eventually back up.
  if (!Reading) return;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    const std::size_t count = Socket.read_some(asio::buffer(chunk), error);
    if (WouldBlock(error)) return;
    if (error) {  // end of stream or reset
      PeerClosed = true;
      return;
    }
    Inbox.append(chunk.data(), count);
  }
}

void TFakeSocket::Close() {
  std::error_code ignored;
  Socket.close(ignored);
}

std::optional<std::string> TFakeSocket::TakeFrame() {
  std::string_view rest = Inbox;
  TFrame frame;
  // The size limit is effectively unbounded, so no frame is refused for its length. An incomplete
  // frame leaves Inbox as it was.
  if (ExtractFrame(rest, frame, std::size_t(-1) / 2) != TExtractResult::Frame) return std::nullopt;
  std::string payload(frame.Payload);
  // The payload is copied out before erasing, because frame.Payload points into Inbox.
  Inbox.erase(0, frame.Whole.size());
  return payload;
}

TFakeListener::TFakeListener(asio::io_context& io, int backlog) : Acceptor(io) {
  // No address reuse: on Windows it would let the relay bind the same port.
  Acceptor.open(tcp::v4());
  Acceptor.bind(Loopback(0));
  Acceptor.listen(backlog);
  Acceptor.non_blocking(true);
}

std::uint16_t TFakeListener::Port() const { return Acceptor.local_endpoint().port(); }

std::unique_ptr<TFakeSocket> TFakeListener::TryAccept() {
  std::error_code error;
  tcp::socket socket = Acceptor.accept(error);
  if (error) return nullptr;
  return std::make_unique<TFakeSocket>(std::move(socket));
}

std::uint16_t FreePort(asio::io_context& io) {
  tcp::acceptor probe(io);
  probe.open(tcp::v4());
  probe.bind(Loopback(0));
  // The probe closes when it goes out of scope, so another process may take the port before a test
  // uses it.
  return probe.local_endpoint().port();
}
