#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/Frame.h"
#include "platform/ServerSocket.h"
#include "relay/Limits.h"
#include "relay/RelayParts.h"

class TEventLoop;
class TIniFile;

// One incoming peer link that has sent data.
struct TConnectedServer {
  TCustomWinSocket* Socket = nullptr;  // identifies the link; not owned
  std::string PeerOrigin;              // origin of the last envelope received here
  TFrameBuffer Buffer;
  bool LoggedIn = false;
};

// The incoming links in the order their first data arrived.
class TConnectedServerList {
 public:
  TConnectedServerList() = default;
  TConnectedServerList(const TConnectedServerList&) = delete;
  TConnectedServerList& operator=(const TConnectedServerList&) = delete;
  virtual ~TConnectedServerList() = default;

  TConnectedServer& AddNew(TCustomWinSocket* socket = nullptr);
  int IndexOfSocket(const TCustomWinSocket* socket) const;
  TConnectedServer* FindSocket(const TCustomWinSocket* socket) const;
  void Delete(std::size_t index);
  void RemoveSocket(const TCustomWinSocket* socket);
  virtual void Clear();

  std::size_t Count() const { return Records.size(); }
  TConnectedServer& operator[](std::size_t index) const { return *Records[index]; }

 private:
  std::vector<std::unique_ptr<TConnectedServer>> Records;
  std::unordered_map<const TCustomWinSocket*, TConnectedServer*> BySocket;
};

// The peer listener: peer servers dial in on the server port and log in with
// the server password; their new FORWARD envelopes are delivered to local
// clients and, when the hub says so, travel on unchanged to the other links.
class TConnectedServers : public TConnectedServerList {
 public:
  TConnectedServers(TEventLoop& loop, const TIniFile& settings, const TRelayParts& parts);
  ~TConnectedServers() override;

  void Start();  // throws ESocketError; nothing when already listening
  void Stop();

  // An envelope made here for a local client's message.
  void Broadcast(const TSharedText& text);
  // An envelope received elsewhere, passed by the links whose last envelope
  // came from `origin`.
  void Relay(const TSharedText& text, std::string_view origin);

  TServerSocket& ListeningSocket() { return ServerSocket; }

 private:
  void SendToLinks();
  void ClientRead(TCustomWinSocket& socket);
  void ClientDisconnect(TCustomWinSocket& socket);
  void ClientError(TCustomWinSocket& socket, int& errorCode);
  // Returns false when the link was closed (the record is gone).
  bool HandleFrame(TConnectedServer& link, const TFrame& frame);
  bool HandleFirstLogin(TConnectedServer& link);
  bool PasswordMatches(std::string_view presented) const;

  const TRelayParts& Parts;
  TServerSocket ServerSocket;
  TLimits Limits;
  std::string ServerPassword;

  // The frame being handled, and the text and skip key of the fan-out.
  std::string_view CurrentCommand;
  std::string CurrentOrigin;
  std::string_view CurrentPayload;
  TSharedText CurrentFrame;
  std::string_view CurrentStamp;
};
