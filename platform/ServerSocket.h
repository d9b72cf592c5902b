#pragma once
#include "platform/Tcp.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/WinSocket.h"

class TEventLoop;

// A listening socket on every local IPv4 address, with the connections it
// accepted in accept order and one event per connection for data, for close
// and for errors.
class TServerSocket : private TSocketEvents {
 public:
  explicit TServerSocket(TEventLoop& loop);
  ~TServerSocket();
  TServerSocket(const TServerSocket&) = delete;
  TServerSocket& operator=(const TServerSocket&) = delete;

  int Port = 0;  // 0 picks a free port (see LocalPort)
  std::size_t MaxQueueBytes = kDefaultMaxQueueBytes;

  std::function<void(TCustomWinSocket&)> OnClientRead;
  std::function<void(TCustomWinSocket&)> OnClientDisconnect;
  // Writing 0 to the error code keeps the socket layer from reporting it.
  std::function<void(TCustomWinSocket&, int& errorCode)> OnClientError;

  // Starts listening; throws ESocketError. Does nothing when already open.
  void Open();
  // Stops listening and closes every accepted connection, without events.
  void Close();
  bool Active() const { return Acceptor.has_value(); }

  std::size_t ActiveConnections() const { return Accepted.size(); }
  TCustomWinSocket& Connections(std::size_t index) const { return *Accepted[index]; }

  // The port actually bound while open.
  std::uint16_t LocalPort() const;

 private:
  void AcceptNext();
  void AcceptLater();
  void SocketRead(TCustomWinSocket& connection) override;
  void SocketFailed(TCustomWinSocket& connection, const std::error_code& error) override;
  void SocketClosed(TCustomWinSocket& connection) override;

  TEventLoop& Loop;
  std::optional<TTcpAcceptor> Acceptor;
  std::vector<std::shared_ptr<TCustomWinSocket>> Accepted;
  unsigned Generation = 0;                      // bumped by Close: late accepts are dropped
  std::shared_ptr<TServerSocket*> Self;         // handlers keep a weak copy
};
