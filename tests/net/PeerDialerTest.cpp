// The peer dialer against fake peer servers listening on loopback: log-in,
// what a dialled peer's envelopes do, redialling and the retry timer.
#include <gtest/gtest.h>

#include "formats/Frame.h"
#include "support/RelayHarness.h"
#include "support/WireText.h"

namespace {

struct TPeerEntry {
  std::string Ip;
  std::uint16_t Port = 0;
  std::string Password;
};

// The [General] count and one [ServerN] section per entry; an empty Ip
// leaves the key out.
std::string PeerSections(const std::vector<TPeerEntry>& peers) {
  std::string text = "[General]\nServerCount=" + std::to_string(peers.size()) + "\n";
  for (std::size_t n = 0; n < peers.size(); ++n) {
    text += "[Server" + std::to_string(n + 1) + "]\n";
    if (!peers[n].Ip.empty()) text += "IP=" + peers[n].Ip + "\n";
    text += "Port=" + std::to_string(peers[n].Port) + "\nPassword=" + peers[n].Password + "\n";
  }
  return text;
}

std::string ForwardEnvelope(std::string_view origin, std::string_view clientFrame) {
  return Envelope(origin, NextStamp(), "FORWARD", clientFrame);
}

class PeerDialerTest : public ::testing::Test {
 protected:
  TConnectedToServers& Links() { return Net.Relay().ConnectedToServers; }

  // Dials the given listeners, in order, and returns once each has taken its
  // connection; the LOGIN frames are left unread.
  std::vector<TFakeSocket*> StartDialling(std::initializer_list<TFakeListener*> listeners) {
    std::vector<TPeerEntry> peers;
    for (TFakeListener* listener : listeners) peers.push_back({"127.0.0.1", listener->Port(), "pw"});
    Net.WriteSettings(std::string(kFreePorts) + PeerSections(peers));
    Net.Start();
    std::vector<TFakeSocket*> accepted;
    for (TFakeListener* listener : listeners) accepted.push_back(&Net.Accept(*listener));
    EXPECT_TRUE(Net.Pump([&] {
      for (std::size_t i = 0; i < Links().Count(); ++i) {
        if (!Links()[i].Ready) return false;
      }
      return true;
    }));
    return accepted;
  }

  void SkipLogin(TFakeSocket& peer) {
    EXPECT_EQ(SplitEnvelope(Net.NextFrame(peer)).Command, "LOGIN");
  }

  TRelayHarness Net;
  TFakeListener First{Net.FakeIo()};
  TFakeListener Second{Net.FakeIo()};
};

TEST_F(PeerDialerTest, LoginIsTheFirstFrameWithOurIdAndThePeersPassword) {
  Net.WriteSettings(std::string(kFreePorts) +
                    PeerSections({{"127.0.0.1", First.Port(), "first pw"},
                                  {"127.0.0.1", Second.Port(), ""}}));
  Net.Start();
  const struct {
    TFakeListener* Listener;
    std::string Password;
  } cases[] = {{&First, "first pw"}, {&Second, ""}};
  for (const auto& c : cases) {
    const TEnvelopeFields login = SplitEnvelope(Net.NextFrame(Net.Accept(*c.Listener)));
    EXPECT_EQ(login.Origin, TRelayHarness::kLocalId);
    EXPECT_EQ(login.Stamp.size(), 17u);
    EXPECT_EQ(login.Command, "LOGIN");
    EXPECT_EQ(login.Rest, c.Password);
  }
}

TEST_F(PeerDialerTest, DialledPeersForwardIsDeliveredAndRelayedButNeverBack) {
  const auto dialled = StartDialling({&First, &Second});
  TFakeSocket& client = Net.NewClient();
  TFakeSocket& one = *dialled[0];
  TFakeSocket& two = *dialled[1];
  SkipLogin(one);
  SkipLogin(two);
  TFakeSocket& incoming = Net.LoggedInPeer("10.0.0.7/IN");

  // No LOGIN from the dialled side: it is trusted because it is configured.
  const std::string fromOne = ForwardEnvelope("10.0.0.11/ONE", Forward("x", "*", "from one"));
  one.Send(fromOne);
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("from one"));
  EXPECT_EQ(Printable(MakeFrame(Net.NextFrame(two))), Printable(fromOne));
  EXPECT_EQ(Printable(MakeFrame(Net.NextFrame(incoming))), Printable(fromOne));

  const std::string fromIn = ForwardEnvelope("10.0.0.7/IN", Forward("x", "*", "from in"));
  incoming.Send(fromIn);
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("from in"));
  // Had "from one" gone back, it would stand first on its own link.
  EXPECT_EQ(Printable(MakeFrame(Net.NextFrame(one))), Printable(fromIn));
  EXPECT_EQ(Printable(MakeFrame(Net.NextFrame(two))), Printable(fromIn));
}

TEST_F(PeerDialerTest, LoginFromTheDialledPeerOnlySetsItsOrigin) {
  const auto dialled = StartDialling({&First, &Second});
  TFakeSocket& client = Net.NewClient();
  TFakeSocket& one = *dialled[0];
  TFakeSocket& two = *dialled[1];
  SkipLogin(one);
  SkipLogin(two);

  one.Send(Envelope("10.0.0.11/ONE", NextStamp(), "LOGIN", "any password"));
  ASSERT_TRUE(Net.Pump([&] { return Links()[0].PeerOrigin == "10.0.0.11/ONE"; }));
  EXPECT_TRUE(Links()[0].Ready);

  // Relays pass the link by now that its last envelope came from ONE.
  two.Send(ForwardEnvelope("10.0.0.11/ONE", Forward("x", "*", "ONE via two")));
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("ONE via two"));
  const std::string fromTwo = ForwardEnvelope("10.0.0.12/TWO", Forward("x", "*", "from two"));
  two.Send(fromTwo);
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("from two"));
  EXPECT_EQ(Printable(MakeFrame(Net.NextFrame(one))), Printable(fromTwo));
  EXPECT_FALSE(one.Closed());
}

TEST_F(PeerDialerTest, SecondStartGivesEveryPeerASecondLink) {
  Net.WriteSettings(std::string(kFreePorts) + PeerSections({{"127.0.0.1", First.Port(), "pw"}}));
  Net.Start();
  const std::uint16_t clientPort = Net.ClientPort();
  Net.Start();
  EXPECT_EQ(Net.ClientPort(), clientPort);
  ASSERT_EQ(Links().Count(), 2u);

  TFakeSocket& a = Net.Accept(First);
  TFakeSocket& b = Net.Accept(First);
  SkipLogin(a);
  SkipLogin(b);
  ASSERT_TRUE(Net.Pump([&] { return Links()[0].Ready && Links()[1].Ready; }));
  TFakeSocket& client = Net.NamedClient("sam");
  client.Send(Forward("sam", "*", "twice"));
  client.Send(Forward("sam", "*", "end"));
  for (TFakeSocket* link : {&a, &b}) {
    EXPECT_EQ(SplitEnvelope(Net.NextFrame(*link)).Rest, Forward("sam", "*", "twice"));
    EXPECT_EQ(SplitEnvelope(Net.NextFrame(*link)).Rest, Forward("sam", "*", "end"));
  }
}

TEST_F(PeerDialerTest, StopDuringAnAttemptNeverHandlesItsOutcome) {
  Net.WriteSettings(std::string(kFreePorts) + PeerSections({{"127.0.0.1", First.Port(), "pw"}}));
  Net.Start();  // the connect is under way, its outcome not yet handled
  Net.Stop();
  EXPECT_EQ(Links().Count(), 0u);
  // The kernel may have completed the handshake before the stop; if so the
  // connection must end without a LOGIN.
  std::unique_ptr<TFakeSocket> late;
  if (Net.Pump([&] { return (late = First.TryAccept()) != nullptr; },
               std::chrono::milliseconds(500))) {
    TFakeSocket& connection = Net.Adopt(std::move(late));
    EXPECT_TRUE(Net.Pump([&] { return connection.Closed(); }));
    EXPECT_EQ(connection.Unread(), "");
  }
}

TEST_F(PeerDialerTest, LinkWithoutAddressIsRetriedByItsTimerAndNeverReady) {
  Net.WriteSettings(std::string(kFreePorts) + PeerSections({{"", 6667, "pw"}}));
  Net.Start();
  ASSERT_EQ(Links().Count(), 1u);
  TConnectedToServer& link = Links()[0];
  EXPECT_TRUE(link.ReconnectTimer.Enabled()) << "the failed first attempt arms the timer";
  EXPECT_EQ(link.ReconnectTimer.Interval, 20000u);

  // A short cycle, so that several attempts fit in the test.
  link.ReconnectTimer.SetEnabled(false);
  link.ReconnectTimer.Interval = 10;
  int ticks = 0;
  const auto tick = link.ReconnectTimer.OnTimer;
  link.ReconnectTimer.OnTimer = [&] {
    ++ticks;
    tick();
  };
  link.ReconnectTimer.SetEnabled(true);
  ASSERT_TRUE(Net.Pump([&] { return ticks >= 3; }));
  EXPECT_FALSE(link.Ready);
  EXPECT_FALSE(link.Socket.Connected());
  EXPECT_TRUE(link.ReconnectTimer.Enabled());
}

TEST_F(PeerDialerTest, RedialsTheSameAddressAndDropsWhatTheLostLinkLeftHalfRead) {
  TFakeSocket& lost = *StartDialling({&First})[0];
  TFakeSocket& client = Net.NewClient();
  SkipLogin(lost);
  TConnectedToServer& link = Links()[0];
  EXPECT_FALSE(link.ReconnectTimer.Enabled()) << "a link that never failed keeps it off";
  link.ReconnectTimer.Interval = 20;  // instead of 20 s

  // After this the link's origin is no address, yet it must dial the same one.
  lost.Send(ForwardEnvelope("10.0.0.11/ONE", Forward("x", "nobody", "hi")));
  const std::string partial = std::string("500") + '\0' + "never finished";
  lost.Send(partial);
  ASSERT_TRUE(Net.Pump([&] { return link.Buffer.Size() == partial.size(); }));
  EXPECT_EQ(link.PeerOrigin, "10.0.0.11/ONE");
  lost.Close();
  ASSERT_TRUE(Net.Pump([&] { return !link.Ready; }));
  EXPECT_TRUE(link.ReconnectTimer.Enabled());

  TFakeSocket& redialled = Net.Accept(First);
  SkipLogin(redialled);
  ASSERT_TRUE(Net.Pump([&] { return link.Ready; }));
  // Read as part of the old half frame, this would vanish into it.
  redialled.Send(ForwardEnvelope("10.0.0.11/ONE", Forward("x", "*", "after redial")));
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("after redial"));
}

}  // namespace
