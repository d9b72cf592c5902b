// The peer listener over real loopback connections: log-in, what a link
// that has not logged in may change, delivery and the fan-out's skip rules.
#include <gtest/gtest.h>

#include "formats/Stamp.h"
#include "support/RelayHarness.h"
#include "support/WireText.h"

namespace {

// The password line is appended directly after kFreePorts, whose last line is "ServerPort=0", so
// it falls inside the [Connection] section; Settings("pw") ends
// "ServerPort=0\nServerPassword=pw\n".
std::string Settings(std::string_view password) {
  return std::string(kFreePorts) + "ServerPassword=" + std::string(password) + "\n";
}

// A FORWARD envelope from `origin` with a fresh stamp, for a client frame.
std::string ForwardEnvelope(std::string_view origin, std::string_view clientFrame) {
  // Each call takes a later stamp from NextStamp, so repeated envelopes from one origin are not
  // refused as the same or an older message, which is what the same-stamp and older steps further
  // down show happening.
  return Envelope(origin, NextStamp(), "FORWARD", clientFrame);
}

// Stamps read `clock` while this lives, starting with no history.
class TFixedStampClock {
 public:
  // Setting the clock and then clearing the history makes the first stamp equal the clock reading
  // exactly; later stamps taken at the same reading go up by one millisecond each.
  explicit TFixedStampClock(TUtcClock clock) {
    SetStampClock(clock);
    ResetStampHistory();
  }
  // Passes nullptr and clears the history, as EnvelopeTest's TearDown does, so the fixed readings
  // do not carry over into later tests.
  ~TFixedStampClock() {
    SetStampClock(nullptr);
    ResetStampHistory();
  }
};

// Scans every link record and returns false when there are none.
bool AnyLinkLoggedIn(TConnectedServers& links) {
  for (std::size_t i = 0; i < links.Count(); ++i) {
    if (links[i].LoggedIn) return true;
  }
  return false;
}

// The NUL cases show that the password field ends at the first NUL: "\0" counts as an empty
// password and "secret\0more" as "secret". The comparison is exact in case and length, and an
// empty server password still refuses a non-empty one.
TEST(PeerListenerLoginTest, PasswordDecidesBetweenLoggedInAndClosed) {
  const struct {
    std::string ServerPassword;
    std::string LoginRest;  // what follows the command
    bool LogsIn;
  } cases[] = {
      {"", "", true},
      {"", std::string("\0", 1), true},  // an empty password field
      {"", "x", false},
      {"secret", "secret", true},
      {"secret", std::string("secret\0more", 11), true},  // the field ends at a NUL
      {"secret", "Secret", false},
      {"secret", "secretx", false},
      {"secret", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("server password \"" + c.ServerPassword + "\", LOGIN rest \"" +
                 Printable(c.LoginRest) + "\"");
    // Each case gets its own harness, so a closed link or a remembered origin cannot leak into the
    // next case.
    TRelayHarness net(Settings(c.ServerPassword));
    net.Start();
    TFakeSocket& peer = net.NewPeer();
    peer.Send(Envelope("10.0.0.2/PEER", NextStamp(), "LOGIN", c.LoginRest));
    auto& links = net.Relay().ConnectedServers;
    // On success the test waits until some link record has LoggedIn set. On refusal it waits for
    // the close, and a count of zero shows the refused link's record was removed rather than kept.
    if (c.LogsIn) {
      EXPECT_TRUE(net.Pump([&] { return AnyLinkLoggedIn(links); }));
      EXPECT_FALSE(peer.Closed());
    } else {
      EXPECT_TRUE(net.Pump([&] { return peer.Closed(); }));
      EXPECT_EQ(links.Count(), 0u);
      EXPECT_LT(net.Relay().ServerMessages.IndexOfOrigin("10.0.0.2/PEER"), 0)
          << "a refused LOGIN must not reach the duplicate filter";
    }
  }
}

// Every test in this fixture starts with the relay already running and requiring "pw".
class PeerListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { Net.Start(); }

  TRelayHarness Net{Settings("pw")};
  TConnectedServers& Links() { return Net.Relay().ConnectedServers; }
};

TEST_F(PeerListenerTest, ForwardBeforeLoginIsIgnoredAndNotRemembered) {
  TFakeSocket& client = Net.NewClient();
  TFakeSocket& peer = Net.NewPeer();
  const std::string early = ForwardEnvelope("10.0.0.9/FAR", Forward("a", "*", "early"));

  peer.Send(early);
  // The record exists before login (count 1), yet the early envelope left no origin entry in
  // ServerMessages.
  ASSERT_TRUE(Net.Pump([&] { return Links().Count() == 1; }));
  EXPECT_LT(Net.Relay().ServerMessages.IndexOfOrigin("10.0.0.9/FAR"), 0);

  // The same early bytes are sent again after LOGIN. If the first copy had been remembered, this
  // one would be dropped as a repeat and the client's first frame would be "after".
  peer.Send(Envelope("10.0.0.2/PEER", NextStamp(), "LOGIN", "pw"));
  peer.Send(early);
  peer.Send(ForwardEnvelope("10.0.0.2/PEER", Forward("a", "*", "after")));
  // Delivered once, and only now that the link has logged in.
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("early"));
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("after"));
}

TEST_F(PeerListenerTest, FanOutSkipsTheSenderAndLinksOfTheSameOrigin) {
  TFakeSocket& client = Net.NewClient();
  TFakeSocket& a = Net.LoggedInPeer("10.0.0.2/A", "pw");
  TFakeSocket& b = Net.LoggedInPeer("10.0.0.3/B", "pw");
  TFakeSocket& c = Net.LoggedInPeer("10.0.0.4/C", "pw");
  TFakeSocket& twinOfA = Net.LoggedInPeer("10.0.0.2/A", "pw");
  TFakeSocket& notLoggedIn = Net.NewPeer();
  // HELLO creates a fifth link record without logging it in.
  notLoggedIn.Send(Envelope("10.0.0.5/E", NextStamp(), "HELLO", ""));
  ASSERT_TRUE(Net.Pump([&] { return Links().Count() == 5; }));

  const std::string fromA = ForwardEnvelope("10.0.0.2/A", Forward("x", "*", "from A"));
  a.Send(fromA);
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("from A"));
  // MakeFrame rebuilds the whole frame around the payload, so the comparison shows the relay kept
  // the sender's stamp and bytes unchanged.
  EXPECT_EQ(MakeFrame(Net.NextFrame(b)), fromA) << "passed on byte for byte";
  EXPECT_EQ(MakeFrame(Net.NextFrame(c)), fromA);

  const std::string fromB = ForwardEnvelope("10.0.0.3/B", Forward("x", "*", "from B"));
  b.Send(fromB);
  // Anything of A's envelope would stand before B's on these links.
  EXPECT_EQ(MakeFrame(Net.NextFrame(a)), fromB);
  EXPECT_EQ(MakeFrame(Net.NextFrame(twinOfA)), fromB);
  EXPECT_EQ(MakeFrame(Net.NextFrame(c)), fromB);
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("from B"));

  // A link that never logged in got none of it: once it has, its first
  // frame is the next one sent.
  notLoggedIn.Send(Envelope("10.0.0.5/E", NextStamp(), "LOGIN", "pw"));
  // The test reads the fifth record as notLoggedIn's, the fifth link to connect.
  ASSERT_TRUE(Net.Pump([&] { return Links()[4].LoggedIn; }));
  const std::string fromC = ForwardEnvelope("10.0.0.4/C", Forward("x", "*", "from C"));
  c.Send(fromC);
  EXPECT_EQ(MakeFrame(Net.NextFrame(notLoggedIn)), fromC);
}

TEST_F(PeerListenerTest, CopiesAndUnroutableMessagesStayHere) {
  TFakeSocket& bob = Net.NamedClient("bob");
  TFakeSocket& a = Net.LoggedInPeer("10.0.0.2/A", "pw");
  TFakeSocket& b = Net.LoggedInPeer("10.0.0.3/B", "pw");
  const std::string stamp = NextStamp();
  // 2029-12-31 23:59:59.999 comes just before NextStamp's 2030 base, so it is older than every
  // stamp the table uses.
  const std::string older = FormatStamp(TUtcTime{2029, 12, 31, 23, 59, 59, 999});
  const std::string origin = "10.0.0.9/FAR";

  const struct {
    std::string Envelope;
    bool ToBob;
    bool PassedOn;
  } steps[] = {
      {Envelope(origin, stamp, "FORWARD", Forward("x", "bob", "for bob")), true, false},
      {Envelope(origin, stamp, "FORWARD", Forward("x", "*", "same stamp")), false, false},
      {Envelope(origin, older, "FORWARD", Forward("x", "*", "older")), false, false},
      {Envelope(origin, NextStamp(), "FORWARD", Forward("x", "carol", "absent")), false, true},
      {Envelope(origin, NextStamp(), "FORWARD", ClientFrame("x", "LOGIN", "*", "inner")), false,
       false},
      {Envelope(origin, NextStamp(), "FORWARD", Forward("x", "*", "")), false, false},
      {Envelope(origin, NextStamp(), "PING", Forward("x", "*", "other command")), false, false},
      {Envelope(origin, NextStamp(), "FORWARD", Forward("x", "*", "everyone")), true, true},
  };
  std::vector<std::string> toBob, passedOn;
  for (const auto& step : steps) {
    a.Send(step.Envelope);
    if (step.ToBob) toBob.push_back(step.Envelope);
    if (step.PassedOn) passedOn.push_back(step.Envelope);
  }
  EXPECT_EQ(Net.NextFrame(bob), DeliveryPayload("for bob"));
  EXPECT_EQ(Net.NextFrame(bob), DeliveryPayload("everyone"));
  // Comparing b's frames in order means any extra or reordered frame ahead of these would fail the
  // test.
  for (const std::string& expected : passedOn) {
    EXPECT_EQ(Printable(MakeFrame(Net.NextFrame(b))), Printable(expected));
  }
}

TEST_F(PeerListenerTest, OwnEnvelopeComingBackMakesBroadcastPassTheLinkBy) {
  TFakeSocket& client = Net.NamedClient("sam");
  TFakeSocket& echo = Net.LoggedInPeer("10.0.0.2/A", "pw");
  TFakeSocket& b = Net.LoggedInPeer("10.0.0.3/B", "pw");

  // The envelope carries the relay's own id as its origin.
  echo.Send(ForwardEnvelope(TRelayHarness::kLocalId, Forward("x", "*", "our own")));
  // The link's PeerOrigin follows the origin of the envelopes it sends.
  ASSERT_TRUE(Net.Pump([&] { return Links()[0].PeerOrigin == TRelayHarness::kLocalId; }));

  client.Send(Forward("sam", "*", "first"));
  // Had the echoed envelope been delivered, sam's first frame would be "our own" rather than
  // "first".
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("first")) << "our own came back as a delivery";
  const TEnvelopeFields first = SplitEnvelope(Net.NextFrame(b));
  EXPECT_EQ(first.Origin, TRelayHarness::kLocalId);
  EXPECT_EQ(first.Rest, Forward("sam", "*", "first"));

  // "nobody" is not a local client, so this envelope is passed on to b. Its arrival shows the echo
  // link's origin was reset before "second" is sent.
  echo.Send(ForwardEnvelope("10.0.0.2/A", Forward("x", "nobody", "back to normal")));
  EXPECT_EQ(SplitEnvelope(Net.NextFrame(b)).Origin, "10.0.0.2/A");
  client.Send(Forward("sam", "*", "second"));
  // The echoing link's first frame: "first" passed it by.
  EXPECT_EQ(SplitEnvelope(Net.NextFrame(echo)).Rest, Forward("sam", "*", "second"));
}

TEST_F(PeerListenerTest, RestartNeedsNewLoginButFilterRemembers) {
  TFakeSocket& client = Net.NewClient();
  TFakeSocket& peer = Net.LoggedInPeer("10.0.0.2/A", "pw");
  const std::string seen = ForwardEnvelope("10.0.0.9/FAR", Forward("x", "*", "seen"));
  peer.Send(seen);
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("seen"));

  // Only the peer listener is restarted. ServerMessages lives on the relay and keeps its entries.
  Links().Stop();
  EXPECT_TRUE(Net.Pump([&] { return peer.Closed(); }));
  Links().Start();
  TFakeSocket& again = Net.NewPeer();
  again.Send(ForwardEnvelope("10.0.0.2/A", Forward("x", "*", "before login")));
  again.Send(Envelope("10.0.0.2/A", NextStamp(), "LOGIN", "pw"));
  again.Send(seen);
  again.Send(ForwardEnvelope("10.0.0.9/FAR", Forward("x", "*", "new")));
  // "new" being the first delivery shows both the pre-login envelope and the repeated "seen" were
  // dropped.
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("new"));
}

TEST_F(PeerListenerTest, ClientMessageMakesAnEnvelopeOnlyWhenALinkRecordExists) {
  // With a fixed clock, the stamp made next tells how many were made before.
  static const TUtcTime kNow{2031, 5, 6, 7, 8, 9, 10};
  const TFixedStampClock clock([] { return kNow; });
  TFakeSocket& client = Net.NamedClient("sam");

  client.Send(Forward("sam", "*", "no links"));
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("no links"));
  // The relay made no stamp for "no links", so this call is the first and returns kNow unchanged.
  EXPECT_EQ(MakeMessageStamp(), FormatStamp(kNow)) << "an envelope was made for nobody";

  TFakeSocket& stranger = Net.NewPeer();  // a record, though not logged in
  stranger.Send(Envelope("10.0.0.2/A", NextStamp(), "HELLO", ""));
  ASSERT_TRUE(Net.Pump([&] { return Links().Count() == 1; }));
  client.Send(Forward("sam", "*", "one record"));
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("one record"));
  // kNow+2 ms means exactly one stamp (kNow+1 ms) was made for "one record", even though the only
  // record has not logged in. The fake's NextStamp never touches this history.
  EXPECT_EQ(MakeMessageStamp(), FormatStamp(AddMillisecond(AddMillisecond(kNow))));
}

}  // namespace
