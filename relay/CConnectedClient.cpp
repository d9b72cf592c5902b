/*
 * Keeps the records of local clients and routes their frames. TConnectedClientList owns each
 * record and indexes it by socket, and by name in creation order. TConnectedClients listens on the
 * client port and splits each read into frames. A forwarding frame goes to the named local client
 * or to every connection. Broadcasts and frames for names unknown here also go to the peer
 * servers. A socket's record is made at its first read and removed when the socket fails or
 * closes.
 */
#include "relay/CConnectedClient.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "formats/Envelope.h"
#include "formats/IniFile.h"
#include "relay/CConnectedServer.h"
#include "relay/CConnectedToServer.h"

// ---- TConnectedClientList ----

TConnectedClient& TConnectedClientList::AddNew(TCustomWinSocket* socket) {
  // Records holds unique_ptrs, so the raw pointers in both indexes stay valid when the vector
  // grows or other records are erased.
  Records.push_back(std::make_unique<TConnectedClient>());
  TConnectedClient& client = *Records.back();
  client.Socket = socket;
  client.Sequence = NextSequence++;
  if (socket != nullptr) BySocket.emplace(socket, &client);
  ByName[client.Name].push_back(&client);  // the empty name: newest record is last
  return client;
}

int TConnectedClientList::IndexOfRecord(const TConnectedClient* client) const {
  if (client == nullptr) return -1;
  const auto at = std::find_if(Records.begin(), Records.end(),
                               [&](const auto& held) { return held.get() == client; });
  return static_cast<int>(at - Records.begin());
}

int TConnectedClientList::IndexOfSocket(const TCustomWinSocket* socket) const {
  return IndexOfRecord(FindSocket(socket));
}

int TConnectedClientList::IndexOfName(std::string_view name) const {
  return IndexOfRecord(FindName(name));
}

TConnectedClient* TConnectedClientList::FindSocket(const TCustomWinSocket* socket) const {
  const auto found = BySocket.find(socket);
  return found == BySocket.end() ? nullptr : found->second;
}

TConnectedClient* TConnectedClientList::FindName(std::string_view name) const {
  const auto found = ByName.find(name);
  // front() is the oldest record using the name, since AddNew and SetName keep each list sorted by
  // Sequence.
  return found == ByName.end() ? nullptr : found->second.front();
}

void TConnectedClientList::SetName(TConnectedClient& client, std::string_view name) {
  if (client.Name == name) return;
  UnindexName(client);
  client.Name = name;
  auto& holders = ByName[client.Name];
  // A record with Sequence 5 joining holders 3 and 7 goes between them, and FindName still picks
  // 3.
  const auto place = std::upper_bound(
      holders.begin(), holders.end(), client.Sequence,
      [](std::uint64_t sequence, const TConnectedClient* held) { return sequence < held->Sequence; });
  holders.insert(place, &client);
}

void TConnectedClientList::UnindexName(TConnectedClient& client) {
  const auto found = ByName.find(client.Name);
  auto& holders = found->second;
  // Every record is in ByName under its current name from AddNew on, so the lookup finds it.
  holders.erase(std::find(holders.begin(), holders.end(), &client));
  if (holders.empty()) ByName.erase(found);
}

void TConnectedClientList::Delete(std::size_t index) {
  TConnectedClient& client = *Records[index];
  UnindexName(client);
  const auto bySocket = BySocket.find(client.Socket);
  // BySocket.emplace keeps an earlier mapping for a socket, so only an entry pointing at this
  // record is removed.
  if (bySocket != BySocket.end() && bySocket->second == &client) BySocket.erase(bySocket);
  Records.erase(Records.begin() + static_cast<std::ptrdiff_t>(index));
}

void TConnectedClientList::RemoveSocket(const TCustomWinSocket* socket) {
  const int index = IndexOfSocket(socket);
  if (index >= 0) Delete(static_cast<std::size_t>(index));
}

void TConnectedClientList::Clear() {
  Records.clear();
  BySocket.clear();
  ByName.clear();
}

// ---- TConnectedClients ----

TConnectedClients::TConnectedClients(TEventLoop& loop, const TIniFile& settings,
                                     const TRelayParts& parts)
    : Parts(parts), ServerSocket(loop), Limits(TLimits::Read(settings)) {
  ServerSocket.OnClientRead = [this](TCustomWinSocket& socket) { ClientRead(socket); };
  ServerSocket.OnClientDisconnect = [this](TCustomWinSocket& socket) { ClientDisconnect(socket); };
  ServerSocket.OnClientError = [this](TCustomWinSocket& socket, int& code) {
    ClientError(socket, code);
  };
  ServerSocket.Port = settings.ReadInteger("Connection", "ClientPort", 6666);
  ServerSocket.MaxQueueBytes = Limits.MaxQueueBytes;
}

TConnectedClients::~TConnectedClients() {
  // Closing first releases the connections without events, so no handler reaches the records that
  // Clear destroys.
  ServerSocket.Close();
  Clear();
}

void TConnectedClients::Start() { ServerSocket.Open(); }

void TConnectedClients::Stop() {
  ServerSocket.Close();
  Clear();
}

void TConnectedClients::ClientRead(TCustomWinSocket& socket) {
  TConnectedClient* client = FindSocket(&socket);
  // A record is made at a socket's first data, not when it is accepted.
  if (client == nullptr) client = &AddNew(&socket);
  const auto result =
      client->Buffer.Feed(socket.ReceiveText(), Limits.MaxFrameBytes, [&](const TFrame& frame) {
        HandleFrame(*client, frame.Whole);
        return true;
      });
  // A frame beyond the limit: the connection goes, and its disconnect
  // event takes the record with it.
  if (result == TFrameBuffer::TFeedResult::Oversized) socket.Close();
}

void TConnectedClients::HandleFrame(TConnectedClient& client, std::string_view frame) {
  if (RouteFrame(frame)) ForwardToPeers(frame);
  // The nickname is learnt only after routing: a client's first frame to its
  // own nickname does not reach it.
  SetName(client, CurrentSender);
}

bool TConnectedClients::RouteFrame(std::string_view clientFrame) {
  std::string_view rest = clientFrame;
  // The sender is kept even for a frame that is not a forward, since HandleFrame uses it as the
  // nickname.
  CutToken(rest);  // the length prefix
  CurrentSender = CutToken(rest);
  CurrentCommand = CutToken(rest);
  if (CurrentCommand != kForwardCommand) return false;
  CurrentRecipient = CutToken(rest);
  CurrentBody = rest;
  if (CurrentBody.empty()) return false;

  // The delivery frame, "FORWARD" NUL body, is written straight into the
  // storage that the connections' queues share.
  std::array<char, 24> digits;
  // The prefix counts the command, one separator and the body. to_chars writes no terminator, so
  // the length comes from its end pointer.
  const auto lengthEnd = std::to_chars(digits.data(), digits.data() + digits.size(),
                                       kForwardCommand.size() + 1 + CurrentBody.size()).ptr;
  const std::string_view length(digits.data(), static_cast<std::size_t>(lengthEnd - digits.data()));
  static constexpr std::string_view kDeliveryHead("\0FORWARD\0", 9);
  if (CurrentRecipient == "*") {
    // Shared storage lets consecutive broadcasts to one connection join into one queue entry.
    SendToEveryone(Output.Share({length, kDeliveryHead, CurrentBody}));
    return true;
  }
  TConnectedClient* recipient = FindName(CurrentRecipient);
  // No local holder has that name, so the frame goes on to the peers.
  if (recipient == nullptr) return true;
  recipient->Socket->SendText(TOutputArena::Own({length, kDeliveryHead, CurrentBody}));
  // The frame was delivered here, so it is not forwarded.
  return false;
}

void TConnectedClients::SendToEveryone(const TTextSlice& deliveryFrame) {
  // Every accepted connection, also those that have sent nothing yet. Send
  // failures are reported later, so the list cannot change under the walk.
  const std::size_t count = ServerSocket.ActiveConnections();
  for (std::size_t i = 0; i < count; ++i) {
    TCustomWinSocket& connection = ServerSocket.Connections(i);
    if (connection.Connected()) connection.SendText(deliveryFrame);
  }
}

void TConnectedClients::ForwardToPeers(std::string_view clientFrame) {
  // With no peers the envelope is not built, and one envelope serves both lists.
  if (Parts.ConnectedServers->Count() == 0 && Parts.ConnectedToServers->Count() == 0) return;
  const TSharedText envelope = ShareText(MakeEnvelope(kForwardCommand, clientFrame));
  Parts.ConnectedServers->Broadcast(envelope);
  Parts.ConnectedToServers->Broadcast(envelope);
}

bool TConnectedClients::DeliverFromPeer(std::string_view clientFrame) {
  return RouteFrame(clientFrame);
}

void TConnectedClients::ClientDisconnect(TCustomWinSocket& socket) { RemoveSocket(&socket); }

void TConnectedClients::ClientError(TCustomWinSocket& socket, int& errorCode) {
  // Zeroing the code keeps ServerSocket from reporting it. The SocketClosed that follows calls
  // RemoveSocket again, which then finds no record and does nothing.
  errorCode = 0;
  RemoveSocket(&socket);
}
