/*
 * Builds one relay from a settings file in a temporary folder and drives it, together with its
 * fake sockets, on the test's thread. The constructor sets the shared LocalServerId and
 * ServerStopping before making the relay. The destructor stops the servers, drops the fakes and
 * then the relay, and resets both values. Each helper that connects or sends finishes in Pump,
 * which runs the relay's loop and services every adopted fake until a condition holds. Failures
 * are reported with EXPECT, so a test continues past them.
 */
#include "support/RelayHarness.h"

#include <gtest/gtest.h>

#include "formats/Identity.h"
#include "host/Common.h"
#include "support/WireText.h"

TRelayHarness::TRelayHarness(std::string_view settings)
    : SettingsPath(Dir.WriteFile("TarvikSrv.ini", settings)) {
  LocalServerId = kLocalId;
  ServerStopping = false;
  // The relay is made after LocalServerId is set, so it uses the test's id.
  Subject = std::make_unique<TRelay>(Loop, SettingsPath);
}

TRelayHarness::~TRelayHarness() {
  // Servers stop while the relay still exists; the fakes are destroyed before the relay.
  StopServers(*Subject);
  Fakes.clear();
  Subject.reset();
  LocalServerId.clear();
  ServerStopping = false;
}

void TRelayHarness::WriteSettings(std::string_view settings) {
  Dir.WriteFile("TarvikSrv.ini", settings);
}

void TRelayHarness::Start() { StartServers(*Subject); }
void TRelayHarness::Stop() { StopServers(*Subject); }

std::uint16_t TRelayHarness::ClientPort() {
  return Subject->ConnectedClients.ListeningSocket().LocalPort();
}

std::uint16_t TRelayHarness::ServerPort() {
  return Subject->ConnectedServers.ListeningSocket().LocalPort();
}

TFakeSocket& TRelayHarness::Adopt(std::unique_ptr<TFakeSocket> socket) {
  Fakes.push_back(std::move(socket));
  return *Fakes.back();
}

TFakeSocket& TRelayHarness::NewClient(std::optional<int> receiveBufferBytes) {
  auto& server = Subject->ConnectedClients.ListeningSocket();
  // The count is taken before dialling, so the wait is for this connection and not an earlier one.
  const std::size_t before = server.ActiveConnections();
  TFakeSocket& client = Adopt(TFakeSocket::Dial(Io, ClientPort(), receiveBufferBytes));
  // Accepted before the test goes on, so a "*" sent next reaches it.
  EXPECT_TRUE(Pump([&] { return server.ActiveConnections() > before; }));
  return client;
}

TFakeSocket& TRelayHarness::NewPeer() {
  auto& server = Subject->ConnectedServers.ListeningSocket();
  const std::size_t before = server.ActiveConnections();
  TFakeSocket& peer = Adopt(TFakeSocket::Dial(Io, ServerPort()));
  EXPECT_TRUE(Pump([&] { return server.ActiveConnections() > before; }));
  return peer;
}

TFakeSocket& TRelayHarness::NamedClient(std::string_view name) {
  TFakeSocket& client = NewClient();
  // A command the hub does not route: it only names the client.
  client.Send(ClientFrame(name, "HELLO", "", ""));
  EXPECT_TRUE(Pump([&] { return Subject->ConnectedClients.IndexOfName(name) >= 0; }))
      << "no client named " << name;
  return client;
}

TFakeSocket& TRelayHarness::LoggedInPeer(std::string_view origin, std::string_view password) {
  TFakeSocket& peer = NewPeer();
  // NextStamp makes the LOGIN newer than any earlier envelope from the same origin.
  peer.Send(Envelope(origin, NextStamp(), "LOGIN", password));
  auto& links = Subject->ConnectedServers;
  EXPECT_TRUE(Pump([&] {
    for (std::size_t i = 0; i < links.Count(); ++i) {
      if (links[i].LoggedIn && links[i].PeerOrigin == origin) return true;
    }
    return false;
  })) << "peer " << origin << " did not log in";
  return peer;
}

TFakeSocket& TRelayHarness::Accept(TFakeListener& listener) {
  std::unique_ptr<TFakeSocket> accepted;
  EXPECT_TRUE(Pump([&] { return (accepted = listener.TryAccept()) != nullptr; }))
      << "the relay did not dial port " << listener.Port();
  // The harness dials the listener itself so it can still return a reference after reporting the
  // failure.
  if (!accepted) accepted = TFakeSocket::Dial(Io, listener.Port());  // keeps the test going
  return Adopt(std::move(accepted));
}

bool TRelayHarness::Pump(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  return Loop.RunUntil(
      [&] {
        // Every fake is serviced on each check, so bytes keep flowing in both directions while the
        // loop runs.
        for (const auto& fake : Fakes) fake->Service();
        return done();
      },
      patience);
}

std::string TRelayHarness::NextFrame(TFakeSocket& socket) {
  std::optional<std::string> frame;
  if (!Pump([&] { return (frame = socket.TakeFrame()).has_value(); })) {
    ADD_FAILURE() << "no frame arrived; unread: " << Printable(socket.Unread());
    // The placeholder makes any comparison that follows fail as well.
    return "<no frame>";
  }
  return *frame;
}

void TRelayHarness::Deliver(TFakeSocket& socket, std::string_view bytes) {
  socket.Send(bytes);
  // This waits only until the bytes are written to the connection, not until the relay has read
  // them.
  EXPECT_TRUE(Pump([&] { return socket.UnsentBytes() == 0; }));
}
