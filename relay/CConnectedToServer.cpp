#include "relay/CConnectedToServer.h"

#include "formats/Envelope.h"
#include "formats/Identity.h"
#include "formats/IniFile.h"
#include "relay/CConnectedClient.h"
#include "relay/CConnectedServer.h"
#include "relay/CServerMessage.h"

bool ServerStopping = false;

// ---- TConnectedToServer ----

TConnectedToServer::TConnectedToServer(TEventLoop& loop, TConnectedToServers& owner)
    : Owner(&owner), Socket(loop), ReconnectTimer(loop) {
  Socket.MaxQueueBytes = owner.Limits.MaxQueueBytes;
  Socket.OnConnect = [this] { SocketConnect(); };
  Socket.OnDisconnect = [this] { SocketDisconnect(); };
  Socket.OnError = [this](int& code) { SocketError(code); };
  Socket.OnRead = [this] { SocketRead(); };
  ReconnectTimer.Interval = kReconnectInterval;
  ReconnectTimer.OnTimer = [this] { Tick(); };
}

void TConnectedToServer::Connect() {
  // The socket keeps where it dials: PeerOrigin holds the configured IP only
  // until the first envelope arrives, so it is taken only the first time.
  if (Socket.Address.empty()) Socket.Address = PeerOrigin;
  Socket.Host = Host;
  Socket.Port = Port;
  OpenSocket();
}

void TConnectedToServer::OpenSocket() {
  try {
    Socket.Open();
  } catch (const std::exception&) {
    // No address, say: nothing to report, the timer tries again.
    if (!ServerStopping) ReconnectTimer.SetEnabled(true);
  }
}

void TConnectedToServer::Disconnect() {
  ReconnectTimer.SetEnabled(false);
  Socket.Close();
}

void TConnectedToServer::Tick() {
  if (ServerStopping) return;
  OpenSocket();  // nothing happens on a connected link or one still dialling
}

void TConnectedToServer::SocketConnect() {
  Socket.SendText(ShareText(MakeEnvelope(kLoginCommand, Password)));
  Buffer.Clear();  // what a lost connection left half-read
  Ready = true;
}

void TConnectedToServer::SocketDisconnect() {
  Ready = false;
  if (!ServerStopping) ReconnectTimer.SetEnabled(true);
}

void TConnectedToServer::SocketError(int& errorCode) {
  errorCode = 0;
  Ready = false;
  if (ServerStopping) return;
  if (Socket.Connected()) {
    try {
      Socket.Close();
    } catch (const std::exception&) {
    }
  }
  ReconnectTimer.SetEnabled(true);
}

void TConnectedToServer::SocketRead() {
  const auto result =
      Buffer.Feed(Socket.ReceiveText(), Owner->Limits.MaxFrameBytes, [this](const TFrame& frame) {
        HandleFrame(frame);
        return true;
      });
  // A peer declaring a frame beyond the limit is dropped and dialled again.
  if (result == TFrameBuffer::TFeedResult::Oversized) Socket.Close();
}

void TConnectedToServer::HandleFrame(const TFrame& frame) {
  const TRelayParts& parts = Owner->Parts;
  CurrentPayload = frame.Payload;
  CurrentFrame = frame.Whole;
  CurrentOrigin = CutToken(CurrentPayload);
  PeerOrigin = CurrentOrigin;
  CurrentStamp = CutToken(CurrentPayload);
  if (!parts.ServerMessages->IsNewMessage(CurrentOrigin, CurrentStamp)) return;
  CurrentCommand = CutToken(CurrentPayload);
  // The dialled peer is trusted as configured: its FORWARDs count without a
  // LOGIN of its own, and a LOGIN from it means nothing.
  if (CurrentCommand != kForwardCommand) return;
  if (!parts.ConnectedClients->DeliverFromPeer(CurrentPayload)) return;

  const TSharedText envelope = ShareText(std::string(CurrentFrame));
  Owner->Relay(envelope, CurrentOrigin);  // passes this link by: its PeerOrigin is the origin
  parts.ConnectedServers->Relay(envelope, CurrentOrigin);
}

// ---- TConnectedToServerList ----

TConnectedToServer& TConnectedToServerList::Append(std::unique_ptr<TConnectedToServer> link) {
  Links.push_back(std::move(link));
  return *Links.back();
}

// ---- TConnectedToServers ----

TConnectedToServers::TConnectedToServers(TEventLoop& loop, std::string settingsPath,
                                         const TRelayParts& parts)
    : Parts(parts),
      Limits(TLimits::Read(TIniFile(settingsPath))),
      Loop(loop),
      SettingsPath(std::move(settingsPath)) {}

TConnectedToServer& TConnectedToServers::AddNew() {
  return Append(std::make_unique<TConnectedToServer>(Loop, *this));
}

void TConnectedToServers::Start() {
  LoadPeerList();
  for (std::size_t i = 0; i < Count(); ++i) (*this)[i].Connect();
}

void TConnectedToServers::Stop() {
  for (std::size_t i = 0; i < Count(); ++i) (*this)[i].Disconnect();
  Clear();
}

void TConnectedToServers::LoadPeerList() {
  const TIniFile settings(SettingsPath);
  const std::int32_t count = settings.ReadInteger("General", "ServerCount", 0);
  for (std::int32_t n = 1; n <= count; ++n) {
    const std::string section = "Server" + std::to_string(n);
    TConnectedToServer& link = AddNew();
    link.PeerOrigin = settings.ReadString(section, "IP", "");
    link.Host = settings.ReadString(section, "Host", "");
    link.Port = settings.ReadInteger(section, "Port", 6667);
    link.Password = settings.ReadString(section, "Password", "");
  }
}

void TConnectedToServers::Broadcast(const TSharedText& frame) {
  OutFrame = frame;
  SkipOrigin = LocalServerId;
  SendToLinks();
}

void TConnectedToServers::Relay(const TSharedText& frame, std::string_view origin) {
  OutFrame = frame;
  SkipOrigin = origin;
  SendToLinks();
}

void TConnectedToServers::SendToLinks() {
  for (std::size_t i = 0; i < Count(); ++i) {
    TConnectedToServer& link = (*this)[i];
    if (link.Socket.Connected() && link.Ready && link.PeerOrigin != SkipOrigin) {
      link.Socket.SendText(OutFrame);
    }
  }
}
