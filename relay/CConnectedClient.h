#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/Frame.h"
#include "formats/StringHash.h"
#include "platform/OutputArena.h"
#include "platform/ServerSocket.h"
#include "relay/Limits.h"
#include "relay/RelayParts.h"

class TEventLoop;
class TIniFile;

// One chat client connection that has sent data.
struct TConnectedClient {
  TCustomWinSocket* Socket = nullptr;  // identifies the record; not owned
  std::string Name;                    // sender of the latest routed frame
  TFrameBuffer Buffer;                 // bytes not yet taken off as frames
  std::uint64_t Sequence = 0;          // creation order, for the name index
};

// The client records in the order they were made. Look-ups by connection and
// by name go through hash indexes and give exactly the first match in list
// order, as a walk would. Names change only through SetName.
class TConnectedClientList {
 public:
  TConnectedClientList() = default;
  TConnectedClientList(const TConnectedClientList&) = delete;
  TConnectedClientList& operator=(const TConnectedClientList&) = delete;
  virtual ~TConnectedClientList() = default;

  // Appends a record for `socket` (none: a record with no connection).
  TConnectedClient& AddNew(TCustomWinSocket* socket = nullptr);
  int IndexOfSocket(const TCustomWinSocket* socket) const;
  int IndexOfName(std::string_view name) const;
  TConnectedClient* FindSocket(const TCustomWinSocket* socket) const;
  TConnectedClient* FindName(std::string_view name) const;
  void SetName(TConnectedClient& client, std::string_view name);
  void Delete(std::size_t index);
  void RemoveSocket(const TCustomWinSocket* socket);
  virtual void Clear();

  std::size_t Count() const { return Records.size(); }
  TConnectedClient& operator[](std::size_t index) const { return *Records[index]; }

 private:
  void UnindexName(TConnectedClient& client);
  int IndexOfRecord(const TConnectedClient* client) const;

  std::vector<std::unique_ptr<TConnectedClient>> Records;
  std::unordered_map<const TCustomWinSocket*, TConnectedClient*> BySocket;
  // Each name's holders, oldest record first.
  std::unordered_map<std::string, std::vector<TConnectedClient*>, TStringHash, std::equal_to<>>
      ByName;
  std::uint64_t NextSequence = 0;
};

// The client hub: accepts chat clients on the client port, learns each one's
// nickname from the sender field of its frames, and routes FORWARD frames to
// one local client or, for "*", to all of them, handing messages for "*" or
// for absent nicknames on to the peer servers.
class TConnectedClients : public TConnectedClientList {
 public:
  TConnectedClients(TEventLoop& loop, const TIniFile& settings, const TRelayParts& parts);
  ~TConnectedClients() override;

  void Start();  // throws ESocketError when the port cannot be opened
  void Stop();

  // Routes a client frame that came through the mesh; true when the envelope
  // that carried it must travel on.
  bool DeliverFromPeer(std::string_view clientFrame);
  // Delivers a client frame locally; true when it must go to the peers too.
  bool RouteFrame(std::string_view clientFrame);
  // Wraps a client frame into a FORWARD envelope for every peer link.
  void ForwardToPeers(std::string_view clientFrame);

  TServerSocket& ListeningSocket() { return ServerSocket; }

 private:
  void ClientRead(TCustomWinSocket& socket);
  void ClientDisconnect(TCustomWinSocket& socket);
  void ClientError(TCustomWinSocket& socket, int& errorCode);
  void HandleFrame(TConnectedClient& client, std::string_view frame);
  void SendToEveryone(const TTextSlice& deliveryFrame);

  const TRelayParts& Parts;
  TServerSocket ServerSocket;
  TLimits Limits;
  TOutputArena Output;  // delivery frames for everybody, packed side by side

  // The pieces of the frame being routed; nothing in them outlives it.
  std::string_view CurrentSender;
  std::string_view CurrentCommand;
  std::string_view CurrentRecipient;
  std::string_view CurrentBody;
};
