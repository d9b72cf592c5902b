#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Frame.h"
#include "platform/ClientSocket.h"
#include "platform/Timer.h"
#include "relay/Limits.h"
#include "relay/RelayParts.h"

class TEventLoop;
class TConnectedToServers;

// True from StopServers until the next StartServers: while it holds, no
// outgoing link starts an attempt, arms its retry timer or closes on an error.
extern bool ServerStopping;

// One outgoing link to a configured peer: dials it, logs in with the
// peer's password, then exchanges envelopes; retried every 20 s once it fails.
class TConnectedToServer {
 public:
  static constexpr unsigned kReconnectInterval = 20000;

  TConnectedToServer(TEventLoop& loop, TConnectedToServers& owner);
  TConnectedToServer(const TConnectedToServer&) = delete;
  TConnectedToServer& operator=(const TConnectedToServer&) = delete;

  void Connect();
  void Disconnect();

  TConnectedToServers* Owner;
  TClientSocket Socket;
  std::string PeerOrigin;  // the configured IP, then the origin of each envelope received
  std::string Host;
  std::int32_t Port = 6667;
  std::string Password;
  TFrameBuffer Buffer;
  // The frame being handled; nothing in them outlives it.
  std::string_view CurrentPayload;
  std::string_view CurrentFrame;
  std::string CurrentOrigin;
  std::string_view CurrentStamp;
  std::string_view CurrentCommand;
  bool Ready = false;
  TTimer ReconnectTimer;  // declared last: freed before the socket

 private:
  void OpenSocket();
  void Tick();
  void SocketConnect();
  void SocketDisconnect();
  void SocketError(int& errorCode);
  void SocketRead();
  void HandleFrame(const TFrame& frame);
};

class TConnectedToServerList {
 public:
  TConnectedToServerList() = default;
  TConnectedToServerList(const TConnectedToServerList&) = delete;
  TConnectedToServerList& operator=(const TConnectedToServerList&) = delete;
  virtual ~TConnectedToServerList() { Links.clear(); }

  virtual void Clear() { Links.clear(); }
  std::size_t Count() const { return Links.size(); }
  TConnectedToServer& operator[](std::size_t index) const { return *Links[index]; }

 protected:
  TConnectedToServer& Append(std::unique_ptr<TConnectedToServer> link);

 private:
  std::vector<std::unique_ptr<TConnectedToServer>> Links;
};

// The peer dialer: one outgoing link per peer of the settings file.
class TConnectedToServers : public TConnectedToServerList {
 public:
  TConnectedToServers(TEventLoop& loop, std::string settingsPath, const TRelayParts& parts);

  void Start();  // loads the peer list anew and dials every link
  void Stop();
  void LoadPeerList();
  TConnectedToServer& AddNew();

  void Broadcast(const TSharedText& frame);
  void Relay(const TSharedText& frame, std::string_view origin);
  void SendToLinks();

  TSharedText OutFrame;
  std::string SkipOrigin;

  const TRelayParts& Parts;
  const TLimits Limits;

 private:
  TEventLoop& Loop;
  std::string SettingsPath;
};
