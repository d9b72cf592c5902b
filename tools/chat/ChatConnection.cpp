/*
 * Runs one server connection on the caller's io_context as a chain of asio handlers. Open resolves
 * the address, Dial connects, ReadNext loops reads into HandleFrames, and Send with WriteNext
 * drains a queue one write at a time. Each attempt gets its own shared TLink, and every handler
 * holds that pointer and returns early once it is no longer Current, so handlers left over from a
 * replaced or closed link do nothing. Failures before the link is established go to Open's
 * callback, later ones to OnLost, and Close reports to neither.
 */
#include "tools/chat/ChatConnection.h"

#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/write.hpp>
#include <chrono>

#include "tools/chat/ChatProtocol.h"

TChatConnection::TChatConnection(asio::io_context& context, TEvents events)
    : Context(context), Events(std::move(events)) {}

TChatConnection::~TChatConnection() { Close(); }

bool TChatConnection::Connected() const { return Current != nullptr && Current->Established; }

void TChatConnection::Open(const TServerAddress& server, std::function<void(const std::string&)> done) {
  // Close also drops any pending OpenDone, so an earlier attempt's callback is never called.
  Close();
  auto link = std::make_shared<TLink>(Context);
  Current = link;
  OpenDone = std::move(done);

  // The timer races resolve plus connect. A cancel reaches the handler with an error code, so it
  // returns.
  link->Deadline.expires_after(std::chrono::seconds(ConnectSeconds));
  link->Deadline.async_wait([this, link](const std::error_code& error) {
    if (error || link != Current || link->Established) return;
    FinishOpen(link, "no answer within " + std::to_string(ConnectSeconds) + " seconds");
  });
  link->Resolver.async_resolve(
      server.Host, server.Port,
      [this, link](const std::error_code& error, const asio::ip::tcp::resolver::results_type& endpoints) {
        if (link != Current) return;
        if (error) return FinishOpen(link, error.message());
        Dial(link, endpoints);
      });
}

void TChatConnection::Dial(const TLinkPtr& link, const asio::ip::tcp::resolver::results_type& endpoints) {
  asio::async_connect(link->Socket, endpoints,
                      [this, link](const std::error_code& error, const asio::ip::tcp::endpoint&) {
                        if (link != Current) return;
                        if (error) return FinishOpen(link, error.message());
                        link->Established = true;
                        link->Deadline.cancel();
                        asio::error_code ignored;
                        // Errors are ignored; without no_delay the link still works.
                        link->Socket.set_option(asio::ip::tcp::no_delay(true), ignored);
                        // Reading starts before the caller learns of success, so done may Send or
                        // Close at once; after a Close, the read handler sees another Current and
                        // stops.
                        ReadNext(link);
                        FinishOpen(link, {});
                      });
}

// Reports the attempt's outcome once; a failed attempt leaves no link.
void TChatConnection::FinishOpen(const TLinkPtr& link, const std::string& failure) {
  // Only a failure ends the link; success keeps Current.
  if (!failure.empty()) {
    Shut(*link);
    Current.reset();
  }
  // Moved out and cleared before the call, so a done that calls Open again keeps its new callback.
  auto done = std::move(OpenDone);
  OpenDone = nullptr;
  if (done) done(failure);
}

void TChatConnection::ReadNext(const TLinkPtr& link) {
  link->Socket.async_read_some(
      asio::buffer(link->ReadChunk), [this, link](const std::error_code& error, std::size_t count) {
        if (link != Current) return;
        if (error == asio::error::eof) return Lose(link, "the server closed the connection");
        if (error) return Lose(link, error.message());
        // A false return ends the read loop for this link.
        if (HandleFrames(link, std::string_view(link->ReadChunk.data(), count))) ReadNext(link);
      });
}

// False when the link is no longer ours to read: lost, or closed by a handler.
bool TChatConnection::HandleFrames(const TLinkPtr& link, std::string_view received) {
  // The callback answers whether this link is still Current after OnDelivery ran. Payloads that
  // are not deliveries are skipped without a report.
  const auto result = link->Received.Feed(received, kDefaultMaxFrameBytes, [&](const TFrame& frame) {
    if (const auto body = DeliveryBody(frame.Payload); body && Events.OnDelivery) {
      Events.OnDelivery(*body);
    }
    return link == Current;
  });
  if (result == TFrameBuffer::TFeedResult::Oversized) {
    Lose(link, "the server sent a frame larger than the client accepts");
    return false;
  }
  return link == Current;
}

bool TChatConnection::Send(std::string frame) {
  if (!Connected()) return false;
  Current->Outgoing.push_back(std::move(frame));
  // Starts a write chain only when none is running. Otherwise the running chain picks the frame
  // up, keeping one async_write at a time and frames in order.
  if (!Current->Writing) WriteNext(Current);
  return true;
}

void TChatConnection::WriteNext(const TLinkPtr& link) {
  if (link->Outgoing.empty()) {
    link->Writing = false;
    // The waiters are moved out before being called, so a waiter that calls Send or WhenFlushed
    // adds to a fresh list.
    auto waiters = std::move(link->FlushWaiters);
    link->FlushWaiters.clear();
    for (auto& waiter : waiters) waiter();
    return;
  }
  link->Writing = true;
  asio::async_write(link->Socket, asio::buffer(link->Outgoing.front()),
                    [this, link](const std::error_code& error, std::size_t) {
                      if (link != Current) return;
                      if (error) return Lose(link, error.message());
                      // The front string is the buffer being written, so it is popped only after
                      // its write completes; push_back on a deque leaves it in place.
                      link->Outgoing.pop_front();
                      WriteNext(link);
                    });
}

void TChatConnection::WhenFlushed(std::function<void()> done) {
  // With no connection, done is dropped and never runs.
  if (!Connected()) return;
  if (!Current->Writing && Current->Outgoing.empty()) {
    done();
    return;
  }
  Current->FlushWaiters.push_back(std::move(done));
}

void TChatConnection::Lose(const TLinkPtr& link, const std::string& reason) {
  Shut(*link);
  // Current is cleared before OnLost, so Connected() is false inside the handler and it may Open
  // again.
  Current.reset();
  if (Events.OnLost) Events.OnLost(reason);
}

void TChatConnection::Close() {
  if (!Current) return;
  // Current is emptied first, so handlers aborted by Shut find another Current and return.
  const TLinkPtr link = std::move(Current);
  Current.reset();
  OpenDone = nullptr;
  Shut(*link);
}

// Errors are ignored, for example on a socket that never connected.
void TChatConnection::Shut(TLink& link) {
  asio::error_code ignored;
  link.Resolver.cancel();
  link.Deadline.cancel();
  link.Socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  link.Socket.close(ignored);
}
