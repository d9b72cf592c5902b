/*
 * Accepts IPv4 connections on Port and passes each connection's read, failure and close events to
 * the std::function callbacks. Every pending accept or retry handler holds a weak copy of Self and
 * the Generation current when it was queued. It does nothing once the server is destroyed or Close
 * has bumped that count. Accepted owns the connections in accept order: SocketClosed removes one,
 * and Close releases all of them without events.
 */
#include "platform/ServerSocket.h"

#include <algorithm>
#include <asio/error.hpp>
#include <asio/steady_timer.hpp>

#include "platform/EventLoop.h"
#include "platform/SocketError.h"

using asio::ip::tcp;

TServerSocket::TServerSocket(TEventLoop& loop)
    : Loop(loop), Self(std::make_shared<TServerSocket*>(this)) {}

TServerSocket::~TServerSocket() { Close(); }

void TServerSocket::Open() {
  if (Acceptor) return;
  // The range is checked before the narrowing cast below, so 70000 is an error rather than port
  // 4464.
  if (Port < 0 || Port > 65535) {
    // Asio's code is the system's own: WSAEINVAL on Windows, EINVAL elsewhere.
    throw ESocketError(asio::error::make_error_code(asio::error::invalid_argument), "bind");
  }
  TTcpAcceptor acceptor(Loop.Context());
  std::error_code error;
  acceptor.open(tcp::v4(), error);
  if (error) throw ESocketError(error, "socket");
#ifndef _WIN32
  // On Windows this option would let a second process take a port in use.
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
  acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), static_cast<std::uint16_t>(Port)),
                error);
  if (error) throw ESocketError(error, "bind");
  acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) throw ESocketError(error, "listen");
  // The acceptor is stored only after listen succeeds, so a failed Open leaves Active false.
  Acceptor.emplace(std::move(acceptor));
  AcceptNext();
}

void TServerSocket::Close() {
  ++Generation;
  if (Acceptor) {
    std::error_code ignored;
    Acceptor->close(ignored);
    Acceptor.reset();
  }
  // The list is taken out first, leaving Accepted empty, before each connection is released.
  // Release tells no owner, so no callback runs.
  auto closing = std::move(Accepted);
  Accepted.clear();
  for (const auto& connection : closing) connection->Release();
}

std::uint16_t TServerSocket::LocalPort() const {
  std::error_code error;
  return Acceptor ? Acceptor->local_endpoint(error).port() : 0;
}

void TServerSocket::AcceptNext() {
  Acceptor->async_accept([weak = std::weak_ptr(Self), generation = Generation](
                             const std::error_code& error, TTcpSocket socket) {
    const auto self = weak.lock();
    if (!self || (*self)->Generation != generation) return;
    TServerSocket& server = **self;
    if (error) return server.AcceptLater();  // out of descriptors, say: try again shortly
    auto connection = std::make_shared<TCustomWinSocket>(
        server.Loop, std::move(socket), static_cast<TSocketEvents*>(&server),
                                                         server.MaxQueueBytes);
    // Accepted holds the owning reference, and the read wait started next holds another.
    server.Accepted.push_back(connection);
    connection->StartReading();
    server.AcceptNext();
  });
}

void TServerSocket::AcceptLater() {
  // Retries after 100 ms. The handler's copy of timer keeps it alive until it fires.
  auto timer = std::make_shared<asio::steady_timer>(Loop.Context(), std::chrono::milliseconds(100));
  timer->async_wait([timer, weak = std::weak_ptr(Self), generation = Generation](
                        const std::error_code&) {
    const auto self = weak.lock();
    if (self && (*self)->Generation == generation && (*self)->Acceptor) (*self)->AcceptNext();
  });
}

void TServerSocket::SocketRead(TCustomWinSocket& connection) {
  if (OnClientRead) OnClientRead(connection);
}

void TServerSocket::SocketFailed(TCustomWinSocket& connection, const std::error_code& error) {
  int code = error.value();
  if (OnClientError) OnClientError(connection, code);
  if (code != 0) ReportPlatformError(SocketErrorText(error, "recv"));
}

void TServerSocket::SocketClosed(TCustomWinSocket& connection) {
  if (OnClientDisconnect) OnClientDisconnect(connection);
  const auto at = std::find_if(Accepted.begin(), Accepted.end(),
                               [&](const auto& held) { return held.get() == &connection; });
  // The callback runs while the connection is still listed. The connection outlives the erase
  // because the code that raised the event holds its own reference.
  if (at != Accepted.end()) Accepted.erase(at);
}
