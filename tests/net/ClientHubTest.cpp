// The client hub over real loopback connections: naming, routing, framing
// across reads, and the limits that drop only the offending connection.
#include <gtest/gtest.h>

#include "formats/Frame.h"
#include "support/RelayHarness.h"
#include "support/WireText.h"

namespace {

// Starts the harness before each test; Hub() is the relay's client hub that the tests inspect.
class ClientHubTest : public ::testing::Test {
 protected:
  void SetUp() override { Net.Start(); }

  TRelayHarness Net;
  TConnectedClients& Hub() { return Net.Relay().ConnectedClients; }
};

// Alice's first frame is addressed to herself, yet it is not delivered, because her record gets
// its name only after that frame has been routed.
TEST_F(ClientHubTest, FirstFrameNamesTheClientOnlyAfterItIsRouted) {
  TFakeSocket& alice = Net.NewClient();
  alice.Send(Forward("alice", "alice", "first"));
  alice.Send(Forward("alice", "alice", "second"));
  // Had the first frame reached her, it would stand before the second.
  EXPECT_EQ(Net.NextFrame(alice), DeliveryPayload("second"));
}

// The "*" recipient reaches the sender too, and also a connection that never sent anything. Count
// counts records, which appear only once a connection sends its first frame.
TEST_F(ClientHubTest, EveryoneReachesTheSenderAndSilentConnections) {
  TFakeSocket& sender = Net.NewClient();
  TFakeSocket& silent = Net.NewClient();
  sender.Send(Forward("sam", "*", "hello all"));
  EXPECT_EQ(Net.NextFrame(sender), DeliveryPayload("hello all"));
  EXPECT_EQ(Net.NextFrame(silent), DeliveryPayload("hello all"));
  EXPECT_EQ(Hub().Count(), 1u) << "a connection that sent nothing has no record";
}

// Two records share a name, so delivery picks the first one. Once that connection closes and its
// record is gone, the same name reaches the second.
TEST_F(ClientHubTest, SharedNicknameGoesToTheFirstRecordThenToTheOther) {
  TFakeSocket& first = Net.NamedClient("twin");
  TFakeSocket& second = Net.NamedClient("twin");
  TFakeSocket& sender = Net.NamedClient("sam");

  sender.Send(Forward("sam", "twin", "one"));
  EXPECT_EQ(Net.NextFrame(first), DeliveryPayload("one"));

  first.Close();
  // Waits for the hub to remove the closed record (three down to two) before sending, so that the
  // next frame is routed without it.
  ASSERT_TRUE(Net.Pump([&] { return Hub().Count() == 2; }));
  sender.Send(Forward("sam", "twin", "two"));
  EXPECT_EQ(Net.NextFrame(second), DeliveryPayload("two")) << "\"one\" went to the second too";
}

// A frame's sender field renames its record. Lookup is byte for byte, so "bob" and "old" reach no
// one, and each reader's first frame is the one sent to its current exact name.
TEST_F(ClientHubTest, NamesMatchByteForByteAndFollowTheLatestSender) {
  TFakeSocket& bob = Net.NamedClient("Bob");
  TFakeSocket& renamed = Net.NamedClient("old");
  TFakeSocket& sender = Net.NamedClient("sam");

  renamed.Send(Forward("new", "nobody", "rename me"));
  ASSERT_TRUE(Net.Pump([&] { return Hub().IndexOfName("new") >= 0; }));
  EXPECT_LT(Hub().IndexOfName("old"), 0);

  sender.Send(Forward("sam", "bob", "wrong case"));
  sender.Send(Forward("sam", "old", "old name"));
  sender.Send(Forward("sam", "new", "to new"));
  sender.Send(Forward("sam", "Bob", "to Bob"));
  EXPECT_EQ(Net.NextFrame(renamed), DeliveryPayload("to new"));
  EXPECT_EQ(Net.NextFrame(bob), DeliveryPayload("to Bob"));
}

// Frames the hub does not route still name their sender: another command, a lower-case forward, an
// empty body, or a frame holding only a sender.
TEST_F(ClientHubTest, UnroutableFramesStillNameTheirSender) {
  TFakeSocket& watcher = Net.NewClient();
  TFakeSocket& client = Net.NewClient();
  const struct {
    std::string Frame;
    std::string NameAfter;
  } cases[] = {
      {ClientFrame("n1", "LOGIN", "*", "not a forward"), "n1"},
      {ClientFrame("n2", "forward", "*", "lower case command"), "n2"},
      {ClientFrame("n3", "FORWARD", "*", ""), "n3"},
      {MakeFrame("n4"), "n4"},  // only a sender
  };
  for (const auto& c : cases) {
    // Printable keeps the NUL separators readable in the trace.
    SCOPED_TRACE(Printable(c.Frame));
    client.Send(c.Frame);
    EXPECT_TRUE(Net.Pump([&] { return Hub().IndexOfName(c.NameAfter) >= 0; }));
  }
  client.Send(Forward("n5", "*", "routed"));
  // Nothing of the frames above may stand before this one.
  EXPECT_EQ(Net.NextFrame(watcher), DeliveryPayload("routed"));
  EXPECT_EQ(Net.NextFrame(client), DeliveryPayload("routed"));
}

// Three frames in one write come out in order and whole, and a NUL inside a body survives.
TEST_F(ClientHubTest, FramesAreTakenWhateverTheReadsCutThemInto) {
  TFakeSocket& reader = Net.NamedClient("reader");
  TFakeSocket& sender = Net.NewClient();

  sender.Send(Forward("s", "reader", "a") + Forward("s", "reader", "b c") +
              Forward("s", "reader", std::string("n\0ul", 4)));
  EXPECT_EQ(Net.NextFrame(reader), DeliveryPayload("a"));
  EXPECT_EQ(Net.NextFrame(reader), DeliveryPayload("b c"));
  EXPECT_EQ(Net.NextFrame(reader), DeliveryPayload(std::string("n\0ul", 4)));

  // One frame in three writes, each read by the hub before the next is sent.
  const std::string split = Forward("s", "reader", "split body");
  // The pieces are 1 byte, 5 bytes and the rest. After each partial piece the test waits until the
  // record's buffer holds exactly cuts[i + 1] bytes, which proves the hub read it before the next
  // write. The last piece is not waited on, because the finished frame leaves the buffer.
  const std::size_t cuts[] = {0, 1, 6, split.size()};
  // The sender's record exists and is named "s" because of the frames it sent above.
  const TConnectedClient& record = Hub()[static_cast<std::size_t>(Hub().IndexOfName("s"))];
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
    sender.Send(split.substr(cuts[i], cuts[i + 1] - cuts[i]));
    if (cuts[i + 1] == split.size()) break;
    ASSERT_TRUE(Net.Pump([&] { return record.Buffer.Size() == cuts[i + 1]; }));
  }
  EXPECT_EQ(Net.NextFrame(reader), DeliveryPayload("split body"));
}

// The harness is built with a 40000-byte frame limit and a 65536-byte queue limit. Each test calls
// Start itself.
class ClientHubLimitTest : public ::testing::Test {
 protected:
  // Small bounds, so that a test reaches them with little traffic.
  TRelayHarness Net{std::string(kFreePorts) +
                    "[Limits]\nMaxFrameBytes=40000\nMaxQueueBytes=65536\n"};
};

TEST_F(ClientHubLimitTest, OversizedDeclaredLengthClosesOnlyThatConnection) {
  Net.Start();
  TFakeSocket& watcher = Net.NewClient();
  TFakeSocket& offender = Net.NamedClient("offender");
  TFakeSocket& sender = Net.NamedClient("sender");

  // The declared length of 40001 is one over MaxFrameBytes, so the connection is closed without
  // waiting for the body, and its record is removed.
  offender.Send(std::string("40001") + '\0' + "the rest never comes");
  ASSERT_TRUE(Net.Pump([&] { return offender.Closed(); }));
  EXPECT_LT(Net.Relay().ConnectedClients.IndexOfName("offender"), 0);

  sender.Send(Forward("sender", "*", "still here"));
  EXPECT_EQ(Net.NextFrame(watcher), DeliveryPayload("still here"));
}

// Stalled names itself and then stops reading. The sender floods it with 30000-byte frames until
// the hub drops it, and the broadcast afterwards must still reach the watcher and the sender.
TEST_F(ClientHubLimitTest, ReaderThatNeverReadsIsDroppedAndOthersGoOn) {
  Net.Start();
  TFakeSocket& watcher = Net.NewClient();
  TFakeSocket& stalled = Net.NewClient(4096);
  stalled.Send(Forward("stalled", "nobody", "hi"));
  stalled.Reading = false;
  TFakeSocket& sender = Net.NamedClient("sender");
  auto& hub = Net.Relay().ConnectedClients;
  ASSERT_TRUE(Net.Pump([&] { return hub.IndexOfName("stalled") >= 0; }));

  // Enough to fill the kernel's buffers on both sides and then the queue;
  // bounded so that a relay without the limit fails instead of running on.
  const std::string frame = Forward("sender", "stalled", std::string(30000, 'x'));
  constexpr int kMaxFrames = 1000;  // 30 MB: well below the default limit
  int sent = 0;
  // The loop ends either when stalled's record disappears or at kMaxFrames, and the assertion
  // after it tells the two apart.
  while (hub.IndexOfName("stalled") >= 0 && sent < kMaxFrames) {
    Net.Deliver(sender, frame);
    ++sent;
  }
  ASSERT_LT(hub.IndexOfName("stalled"), 0) << "still queued after " << sent << " frames";

  sender.Send(Forward("sender", "*", "after the drop"));
  EXPECT_EQ(Net.NextFrame(watcher), DeliveryPayload("after the drop"));
  EXPECT_EQ(Net.NextFrame(sender), DeliveryPayload("after the drop"));
}

}  // namespace
