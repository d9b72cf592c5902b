/*
 * Runs one outgoing TCP connection on the event loop. Each attempt gets a number. Its handlers
 * capture that number and a weak copy of Self, and return early if the socket is gone or a later
 * CancelAttempt has bumped the number. A successful dial moves the connected socket into Link,
 * which reports reads, failures and closing back through the TSocketEvents overrides.
 */
#include "platform/ClientSocket.h"

#include <asio/error.hpp>

#include "platform/EventLoop.h"
#include "platform/SocketError.h"

using asio::ip::tcp;

TClientSocket::TClientSocket(TEventLoop& loop)
    : Loop(loop), Self(std::make_shared<TClientSocket*>(this)) {}

TClientSocket::~TClientSocket() {
  // Resetting Self first means any handler that runs later finds nothing; the attempt is cancelled
  // only after that.
  Self.reset();
  CancelAttempt();
  if (Link) Link->Release();
}

void TClientSocket::Open() {
  if (Link || AttemptPending) return;
  // Checked before anything else, since the port is later narrowed to 16 bits.
  if (Port < 0 || Port > 65535) {
    throw ESocketError(asio::error::make_error_code(asio::error::invalid_argument), "connect");
  }
  if (!Host.empty()) {
    ++Attempt;
    AttemptPending = true;
    Resolver = std::make_unique<tcp::resolver>(Loop.Context());
    Resolver->async_resolve(
        tcp::v4(), Host, std::to_string(Port),
        [weak = std::weak_ptr(Self), attempt = Attempt](const std::error_code& error,
                                                         const tcp::resolver::results_type& found) {
          const auto self = weak.lock();
          // Also rejects a lookup from an attempt that was cancelled or replaced.
          if (!self || (*self)->Attempt != attempt) return;
          if (error || found.empty()) {
            // A lookup with no error but no addresses is reported as host_not_found.
            return (*self)->LookupFailed(error ? error : asio::error::host_not_found);
          }
          (*self)->Dial(found.begin()->endpoint());
        });
    return;
  }
  if (Address.empty()) throw ESocketError("No address specified");

  std::error_code error;
  const auto address = asio::ip::make_address_v4(Address, error);
  if (error) throw ESocketError(error, "connect");
  ++Attempt;
  AttemptPending = true;
  Dial(tcp::endpoint(address, static_cast<std::uint16_t>(Port)));
}

void TClientSocket::Dial(const tcp::endpoint& endpoint) {
  Dialing = std::make_unique<TTcpSocket>(Loop.Context());
  Dialing->async_connect(endpoint, [weak = std::weak_ptr(Self), attempt = Attempt](
                                       const std::error_code& error) {
    const auto self = weak.lock();
    if (!self || (*self)->Attempt != attempt) return;
    if (error) return (*self)->DialFailed(error);
    (*self)->LinkUp(std::move(*(*self)->Dialing));
  });
}

void TClientSocket::LookupFailed(const std::error_code& error) {
  CancelAttempt();
  ReportPlatformError(SocketErrorText(error, "ASync Lookup"));
  if (OnDisconnect) OnDisconnect();
}

void TClientSocket::DialFailed(const std::error_code& error) {
  CancelAttempt();
  // Copied so that OnError can set it to 0 and keep the failure from being reported.
  int code = error.value();
  if (OnError) OnError(code);
  if (code != 0) ReportPlatformError(SocketErrorText(error, "connect"));
}

void TClientSocket::LinkUp(TTcpSocket socket) {
  // The dialled socket has already been moved out of Dialing; this ends the attempt, so
  // Connecting() turns false before Link is set.
  CancelAttempt();
  Link = std::make_shared<TCustomWinSocket>(Loop, std::move(socket),
                                            static_cast<TSocketEvents*>(this), MaxQueueBytes);
  Link->StartReading();
  if (OnConnect) OnConnect();
}

// Bumping Attempt orphans every handler still queued for the current attempt.
void TClientSocket::CancelAttempt() {
  ++Attempt;
  AttemptPending = false;
  if (Resolver) {
    Resolver->cancel();
    Resolver.reset();
  }
  if (Dialing) {
    std::error_code ignored;
    Dialing->close(ignored);
    Dialing.reset();
  }
}

void TClientSocket::Close() {
  if (AttemptPending) CancelAttempt();
  if (Link) Link->Close();  // SocketClosed runs OnDisconnect
}

std::string_view TClientSocket::ReceiveText() const {
  return Link ? Link->ReceiveText() : std::string_view();
}

void TClientSocket::SendText(const TSharedText& text) {
  if (Link) Link->SendText(text);
}

void TClientSocket::SocketRead(TCustomWinSocket&) {
  if (OnRead) OnRead();
}

void TClientSocket::SocketFailed(TCustomWinSocket&, const std::error_code& error) {
  int code = error.value();
  if (OnError) OnError(code);
  if (code != 0) ReportPlatformError(SocketErrorText(error, "recv"));
}

void TClientSocket::SocketClosed(TCustomWinSocket& connection) {
  if (Link.get() != &connection) return;
  // Link is null while OnDisconnect runs, so Open there can start a new attempt.
  auto closed = std::move(Link);  // the connection lives until its caller returns
  if (OnDisconnect) OnDisconnect();
}
