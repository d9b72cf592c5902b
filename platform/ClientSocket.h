#pragma once
#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/WinSocket.h"

class TEventLoop;

// An outgoing TCP connection that is opened, lost and opened again.
//
// Open() on a connected socket, or while an attempt is under way, does
// nothing; otherwise it starts an attempt: `Host`, when set, is looked up
// without blocking the loop and its first address dialled; else `Address` is
// dialled as a dotted IPv4 address; with neither it throws "No address
// specified". An attempt that fails later arrives as OnError, a host name that
// does not resolve as a reported error followed by OnDisconnect. A failed
// attempt holds nothing once its event has run. Destroying the socket ends its
// events, also those of an attempt under way.
class TClientSocket : private TSocketEvents {
 public:
  explicit TClientSocket(TEventLoop& loop);
  ~TClientSocket();
  TClientSocket(const TClientSocket&) = delete;
  TClientSocket& operator=(const TClientSocket&) = delete;

  std::string Address;
  std::string Host;
  int Port = 0;
  std::size_t MaxQueueBytes = kDefaultMaxQueueBytes;

  std::function<void()> OnConnect;
  std::function<void()> OnDisconnect;
  std::function<void()> OnRead;
  // Writing 0 to the error code keeps the socket layer from reporting it.
  std::function<void(int& errorCode)> OnError;

  void Open();
  // Closes the connection (OnDisconnect runs before this returns) or drops
  // an attempt under way (silently). Does nothing on a closed socket.
  void Close();

  bool Connected() const { return Link != nullptr && Link->Connected(); }
  bool Connecting() const { return AttemptPending; }

  std::string_view ReceiveText() const;
  void SendText(const TSharedText& text);

 private:
  void Dial(const asio::ip::tcp::endpoint& endpoint);
  void LookupFailed(const std::error_code& error);
  void DialFailed(const std::error_code& error);
  void LinkUp(TTcpSocket socket);
  void CancelAttempt();
  void SocketRead(TCustomWinSocket& connection) override;
  void SocketFailed(TCustomWinSocket& connection, const std::error_code& error) override;
  void SocketClosed(TCustomWinSocket& connection) override;

  TEventLoop& Loop;
  std::shared_ptr<TClientSocket*> Self;  // handlers keep a weak copy
  unsigned Attempt = 0;                  // bumped to orphan an attempt's late handlers
  bool AttemptPending = false;
  std::unique_ptr<asio::ip::tcp::resolver> Resolver;
  std::unique_ptr<TTcpSocket> Dialing;
  std::shared_ptr<TCustomWinSocket> Link;
};
