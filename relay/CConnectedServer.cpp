/*
 * Accepts peer servers that dial in on the server port and keeps one record per socket that has
 * sent data, found through a socket index. Each frame's origin and stamp are split into the shared
 * Current fields, which live only while that frame is handled. A link must log in with the server
 * password first. After that, its new FORWARD envelopes go to the client hub and, when the hub
 * asks, travel on unchanged over both incoming and outgoing peer links.
 */
#include "relay/CConnectedServer.h"

#include <algorithm>

#include "formats/Envelope.h"
#include "formats/Identity.h"
#include "formats/IniFile.h"
#include "relay/CConnectedClient.h"
#include "relay/CConnectedToServer.h"
#include "relay/CServerMessage.h"

namespace {

// Compares a presented password with the secret in time that does not
// depend on where they first differ.
bool SameSecret(std::string_view presented, std::string_view secret) {
  // A length mismatch alone already fails, yet the loop still walks all of the presented text.
  unsigned difference = presented.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < presented.size(); ++i) {
    // Past the secret's end, each byte is compared with zero, so the loop never reads outside the
    // secret.
    const auto expected = static_cast<unsigned char>(i < secret.size() ? secret[i] : 0);
    difference |= static_cast<unsigned char>(presented[i]) ^ expected;
  }
  return difference == 0;
}

}  // namespace

// ---- TConnectedServerList ----

TConnectedServer& TConnectedServerList::AddNew(TCustomWinSocket* socket) {
  Records.push_back(std::make_unique<TConnectedServer>());
  Records.back()->Socket = socket;
  // Records without a socket are kept but never indexed.
  if (socket != nullptr) BySocket.emplace(socket, Records.back().get());
  return *Records.back();
}

int TConnectedServerList::IndexOfSocket(const TCustomWinSocket* socket) const {
  const TConnectedServer* link = FindSocket(socket);
  if (link == nullptr) return -1;
  const auto at = std::find_if(Records.begin(), Records.end(),
                               [&](const auto& held) { return held.get() == link; });
  return static_cast<int>(at - Records.begin());
}

TConnectedServer* TConnectedServerList::FindSocket(const TCustomWinSocket* socket) const {
  const auto found = BySocket.find(socket);
  return found == BySocket.end() ? nullptr : found->second;
}

void TConnectedServerList::Delete(std::size_t index) {
  const auto found = BySocket.find(Records[index]->Socket);
  // The index entry is erased only when it names this very record, so a second record with the
  // same socket leaves the first one's entry alone.
  if (found != BySocket.end() && found->second == Records[index].get()) BySocket.erase(found);
  Records.erase(Records.begin() + static_cast<std::ptrdiff_t>(index));
}

void TConnectedServerList::RemoveSocket(const TCustomWinSocket* socket) {
  const int index = IndexOfSocket(socket);
  if (index >= 0) Delete(static_cast<std::size_t>(index));
}

void TConnectedServerList::Clear() {
  Records.clear();
  BySocket.clear();
}

// ---- TConnectedServers ----

TConnectedServers::TConnectedServers(TEventLoop& loop, const TIniFile& settings,
                                     const TRelayParts& parts)
    : Parts(parts), ServerSocket(loop), Limits(TLimits::Read(settings)) {
  ServerSocket.OnClientRead = [this](TCustomWinSocket& socket) { ClientRead(socket); };
  ServerSocket.OnClientDisconnect = [this](TCustomWinSocket& socket) { ClientDisconnect(socket); };
  ServerSocket.OnClientError = [this](TCustomWinSocket& socket, int& code) {
    ClientError(socket, code);
  };
  ServerSocket.Port = settings.ReadInteger("Connection", "ServerPort", 6667);
  ServerSocket.MaxQueueBytes = Limits.MaxQueueBytes;
  ServerPassword = settings.ReadString("Connection", "ServerPassword", "");
}

TConnectedServers::~TConnectedServers() {
  ServerSocket.Close();
  Clear();
}

void TConnectedServers::Start() { ServerSocket.Open(); }

void TConnectedServers::Stop() {
  ServerSocket.Close();
  Clear();
}

void TConnectedServers::Broadcast(const TSharedText& text) {
  CurrentFrame = text;
  CurrentOrigin = LocalServerId;
  SendToLinks();
}

void TConnectedServers::Relay(const TSharedText& text, std::string_view origin) {
  CurrentFrame = text;
  CurrentOrigin = origin;
  SendToLinks();
}

void TConnectedServers::SendToLinks() {
  for (std::size_t i = 0; i < Count(); ++i) {
    const TConnectedServer& link = (*this)[i];
    // Only connected, logged-in links get the frame, and none whose last envelope came from
    // CurrentOrigin, so it is not sent back where it came from.
    if (link.Socket->Connected() && link.LoggedIn && link.PeerOrigin != CurrentOrigin) {
      link.Socket->SendText(CurrentFrame);
    }
  }
}

void TConnectedServers::ClientRead(TCustomWinSocket& socket) {
  TConnectedServer* link = FindSocket(&socket);
  if (link == nullptr) link = &AddNew(&socket);
  const auto result = link->Buffer.Feed(
      socket.ReceiveText(), Limits.MaxFrameBytes,
      [&](const TFrame& frame) { return HandleFrame(*link, frame); });
  // A declared frame over MaxFrameBytes closes the socket, and the disconnect event then drops the
  // record.
  if (result == TFrameBuffer::TFeedResult::Oversized) socket.Close();
}

bool TConnectedServers::HandleFrame(TConnectedServer& link, const TFrame& frame) {
  CurrentPayload = frame.Payload;
  // A payload reads origin, stamp, command, then the rest. PeerOrigin follows every frame, even
  // duplicates and frames sent before login.
  CurrentOrigin = CutToken(CurrentPayload);
  link.PeerOrigin = CurrentOrigin;
  CurrentStamp = CutToken(CurrentPayload);
  if (!link.LoggedIn) return HandleFirstLogin(link);

  // Old or own-origin stamps are dropped quietly, and returning true keeps the link open.
  if (!Parts.ServerMessages->IsNewMessage(CurrentOrigin, CurrentStamp)) return true;
  CurrentCommand = CutToken(CurrentPayload);
  if (CurrentCommand == kForwardCommand) {
    if (Parts.ConnectedClients->DeliverFromPeer(CurrentPayload)) {
      // On unchanged, so every server sees the entry server's origin and stamp.
      CurrentFrame = ShareText(std::string(frame.Whole));
      SendToLinks();
      // Outgoing links get it too, except those whose PeerOrigin is this origin.
      Parts.ConnectedToServers->Relay(CurrentFrame, CurrentOrigin);
    }
    return true;
  }
  // A logged-in link that repeats LOGIN is closed on a wrong password; a right one changes
  // nothing.
  if (CurrentCommand == kLoginCommand && !PasswordMatches(CutToken(CurrentPayload))) {
    link.Socket->Close();  // the disconnect event drops the record
    return false;
  }
  return true;
}

// A link that has not logged in may only log in: anything else it sends is
// dropped before it reaches the duplicate filter, so a stranger cannot make
// this server refuse a real peer's messages.
bool TConnectedServers::HandleFirstLogin(TConnectedServer& link) {
  CurrentCommand = CutToken(CurrentPayload);
  if (CurrentCommand != kLoginCommand) return true;
  // The password is checked before the stamp, so a failed login leaves nothing in the duplicate
  // filter.
  if (!PasswordMatches(CutToken(CurrentPayload))) {
    link.Socket->Close();  // the disconnect event drops the record
    return false;
  }
  // A correct password with an old stamp for its origin leaves the link open but still not logged
  // in.
  if (Parts.ServerMessages->IsNewMessage(CurrentOrigin, CurrentStamp)) link.LoggedIn = true;
  return true;
}

bool TConnectedServers::PasswordMatches(std::string_view presented) const {
  return SameSecret(presented, ServerPassword);
}

void TConnectedServers::ClientDisconnect(TCustomWinSocket& socket) { RemoveSocket(&socket); }

void TConnectedServers::ClientError(TCustomWinSocket& socket, int& errorCode) {
  errorCode = 0;
  RemoveSocket(&socket);
}
