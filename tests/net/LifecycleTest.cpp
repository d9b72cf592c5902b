// Starting and stopping the three network components as one: the order in
// which they start, what a restart reads again, and what stopping ends.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include "host/Common.h"
#include "platform/SocketError.h"
#include "support/RelayHarness.h"
#include "support/WireText.h"

namespace {

std::string Settings(std::uint16_t clientPort, std::uint16_t serverPort, std::string_view password,
                     std::vector<std::uint16_t> peerPorts) {
  std::string text = "[Connection]\nClientPort=" + std::to_string(clientPort) +
                     "\nServerPort=" + std::to_string(serverPort) +
                     "\nServerPassword=" + std::string(password) +
                     "\n[General]\nServerCount=" + std::to_string(peerPorts.size()) + "\n";
  for (std::size_t n = 0; n < peerPorts.size(); ++n) {
    text += "[Server" + std::to_string(n + 1) + "]\nIP=127.0.0.1\nPort=" +
            std::to_string(peerPorts[n]) + "\n";
  }
  return text;
}

TEST(LifecycleTest, TakenClientPortStopsTheStartBeforeAnythingElse) {
  asio::io_context io;
  TFakeListener peer(io);
  // Holds a port the way the relay would: on every address.
  asio::ip::tcp::acceptor holder(io,
                                 asio::ip::tcp::endpoint(asio::ip::address_v4::any(), 0), false);
  const std::uint16_t taken = holder.local_endpoint().port();

  TRelayHarness net(Settings(taken, 0, "", {peer.Port()}));
  try {
    net.Start();
    ADD_FAILURE() << "started on a port in use";
  } catch (const ESocketError& error) {
    EXPECT_NE(std::string(error.what()).find("'bind'"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(net.Relay().ConnectedClients.ListeningSocket().Active());
  EXPECT_FALSE(net.Relay().ConnectedServers.ListeningSocket().Active());
  EXPECT_EQ(net.Relay().ConnectedToServers.Count(), 0u) << "a link was made, and dialled";
  EXPECT_FALSE(ServerStopping);
}

TEST(LifecycleTest, RestartReopensTheSamePortsAndRereadsOnlyThePeerList) {
  asio::io_context io;
  TFakeListener peer(io);
  const std::uint16_t clientPort = FreePort(io);
  const std::uint16_t serverPort = FreePort(io);
  TRelayHarness net(Settings(clientPort, serverPort, "old", {}));
  net.Start();
  TFakeSocket& client = net.NamedClient("sam");
  TFakeSocket& linked = net.LoggedInPeer("10.0.0.2/A", "old");

  net.Stop();
  EXPECT_TRUE(ServerStopping);
  EXPECT_TRUE(net.Pump([&] { return client.Closed() && linked.Closed(); }));
  EXPECT_THROW(TFakeSocket::Dial(net.FakeIo(), clientPort), std::system_error);
  EXPECT_THROW(TFakeSocket::Dial(net.FakeIo(), serverPort), std::system_error);

  // Ports and password were read once, when the relay was made; the peer
  // list is read at every start.
  const std::uint16_t otherPort = FreePort(net.FakeIo());
  net.WriteSettings(Settings(otherPort, otherPort, "new", {peer.Port()}));
  net.Start();
  EXPECT_FALSE(ServerStopping);
  EXPECT_EQ(net.ClientPort(), clientPort);
  EXPECT_EQ(net.ServerPort(), serverPort);
  EXPECT_EQ(SplitEnvelope(net.NextFrame(net.Accept(peer))).Command, "LOGIN");

  TFakeSocket& again = net.NamedClient("sam");
  again.Send(Forward("sam", "sam", "back"));
  EXPECT_EQ(net.NextFrame(again), DeliveryPayload("back"));
  net.LoggedInPeer("10.0.0.2/A", "old");
  TFakeSocket& refused = net.NewPeer();
  refused.Send(Envelope("10.0.0.3/B", NextStamp(), "LOGIN", "new"));
  EXPECT_TRUE(net.Pump([&] { return refused.Closed(); }));
}

TEST(LifecycleTest, StoppingStartsNoNewAttempts) {
  TRelayHarness net;
  TFakeListener first(net.FakeIo());
  TFakeListener second(net.FakeIo());
  net.WriteSettings(std::string(kFreePorts) + "[General]\nServerCount=2\n" +
                    "[Server1]\nIP=127.0.0.1\nPort=" + std::to_string(first.Port()) + "\n" +
                    "[Server2]\nIP=127.0.0.1\nPort=" + std::to_string(second.Port()) + "\n");
  net.Start();
  TFakeSocket& one = net.Accept(first);
  TFakeSocket& two = net.Accept(second);
  auto& links = net.Relay().ConnectedToServers;
  ASSERT_TRUE(net.Pump([&] { return links[0].Ready && links[1].Ready; }));
  links[0].ReconnectTimer.Interval = 10;
  links[1].ReconnectTimer.Interval = 10;

  // The flag is what StopServers sets first: a link lost from then on is
  // not dialled again, and its timer stays off.
  ServerStopping = true;
  one.Close();
  ASSERT_TRUE(net.Pump([&] { return !links[0].Ready; }));
  EXPECT_FALSE(links[0].ReconnectTimer.Enabled());

  net.Stop();
  EXPECT_EQ(links.Count(), 0u);
  EXPECT_TRUE(net.Pump([&] { return two.Closed(); }));
  // A short look for a redial that must not come (ten retry cycles).
  std::unique_ptr<TFakeSocket> redial;
  EXPECT_FALSE(net.Pump([&] { return (redial = first.TryAccept()) || (redial = second.TryAccept()); },
                        std::chrono::milliseconds(100)));
}

}  // namespace
