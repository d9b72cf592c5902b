/*
 * Runs one benchmark scenario against a server: TRun opens every receiver and sender connection,
 * waits until each is registered and each receiver has proven a path, then either streams windowed
 * messages (fan-out or pairs) or times single broadcasts over idle connections, and fills a
 * TScenarioResult. A connection's index in Connections is its epoll tag. Each measured body starts
 * with a sequence number and a send time that receivers turn into latency and ordering figures.
 * Parsing calls back into OnBody and OnControl, which act on the connection ReadFrom stored in
 * Current. A sender keeps at most a window of messages unconfirmed, where confirmed means every
 * receiver of its group has the message.
 */
#include "Scenario.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Histogram.h"
#include "Poller.h"

namespace {

// The sender's proof that its route to a receiver works (distinct from the
// relay's own "SYNC" that a receiver sends itself).
constexpr std::string_view kPathBody = "PATH";
// Bodies shorter than this are control messages such as SYNC and PATH; measured bodies are at
// least this long.
constexpr std::size_t kHeaderBytes = 16;        // sequence, send time
// FillSenders stops adding messages while this many bytes wait unsent on a sender.
constexpr std::size_t kOutputHighWater = 256 * 1024;
// At most this many connects are left unfinished at once during set-up.
constexpr int kConnectsInFlight = 256;

// Named('p', 12) gives "p12".
std::string Named(char prefix, std::size_t index) {
  std::string name(1, prefix);
  name += std::to_string(index);
  return name;
}

struct TConnection {
  int Fd = -1;
  bool IsSender = false;
  // In pairs each receiver has its own group; in fan-out and idle every receiver is in group 0.
  int Group = 0;            // the sender whose messages it takes (or is)
  bool Connected = false;
  bool Registered = false;  // the server knows the receiver (or the sender may speak)
  bool Reached = false;     // a sender's message got here
  bool WantWrite = false;
  bool Closed = false;
  std::string Pending;      // a partial message from the last read
  std::string Output;
  // Offset of the first unsent byte in Output; written bytes are erased lazily, in Flush.
  std::size_t OutputAt = 0;
  // The sequence expected next; any other counts as out of order.
  std::uint64_t NextSequence = 0;
};

// One sender's messages in flight: how many receivers have each of the last
// `Window` messages.
struct TGroup {
  std::string Target;
  std::string SenderName;
  std::uint64_t Sent = 0;
  // Every sequence below Confirmed has reached all Receivers, and Sent - Confirmed never exceeds
  // the window, so Arrivals, indexed by sequence modulo the window, never holds two live sequences
  // in one slot.
  std::uint64_t Confirmed = 0;
  std::vector<std::uint32_t> Arrivals;
  std::int64_t LastSendNs = 0;
};

class TRun {
 public:
  // Options is held by reference and must outlive the run, which RunScenario's local run does not.
  explicit TRun(const TScenarioOptions& options) : Options(options), ReadBuffer(256 * 1024) {}

  TScenarioResult Execute();

  // Parser callbacks.
  void OnBody(std::string_view body);
  // Public because ParseInbound calls them on the handler it is given, here the TRun itself.
  void OnControl(TControl control);

 private:
  bool Setup();
  void Measure();
  void RunIdleRounds();
  void Pump(int timeoutMs);
  void HandleEvent(std::uint32_t tag, std::uint32_t events);
  void ReadFrom(TConnection& connection);
  void Flush(TConnection& connection);
  void FillSenders(bool sendMore);
  void SendPath();
  void CloseAll();
  std::uint64_t ExpectedDeliveries() const;
  bool AllConfirmed() const;

  const TScenarioOptions& Options;
  TPoller Poller;
  std::vector<char> ReadBuffer;
  std::vector<TConnection> Connections;  // receivers first, then senders
  std::vector<TGroup> Groups;
  std::size_t ReceiverCount = 0;
  // Count in fan-out and idle, 1 in pairs; a message is confirmed once this many receivers have
  // it.
  std::uint32_t Receivers = 1;           // receivers per message
  TConnection* Current = nullptr;        // the connection being parsed
  // One timestamp per read, shared by all bodies parsed from it.
  std::int64_t NowOfRead = 0;
  // Arrival time of the latest measured body; durations end here, not at the end of the send loop.
  std::int64_t LastDeliveryNs = 0;
  std::string Body;
  THistogram Latency;
  TScenarioResult Result;
};

void TRun::OnBody(std::string_view body) {
  TConnection& connection = *Current;
  // Short bodies only set flags: SYNC marks the connection registered, PATH marks a receiver
  // reached.
  if (body.size() < kHeaderBytes) {
    if (body == kSyncBody) connection.Registered = true;
    if (body == kPathBody && !connection.IsSender) connection.Reached = true;
    return;
  }
  if (connection.IsSender) return;  // its own message to everybody, itself included
  std::uint64_t sequence;
  std::int64_t sentNs;
  std::memcpy(&sequence, body.data(), 8);
  std::memcpy(&sentNs, body.data() + 8, 8);
  Latency.Add(NowOfRead - sentNs);
  ++Result.Delivered;
  LastDeliveryNs = NowOfRead;
  // NextSequence follows the received value, so receiving 0, 1, 3, 4 counts one out-of-order
  // message, not two.
  if (sequence != connection.NextSequence) ++Result.OutOfOrder;
  connection.NextSequence = sequence + 1;

  TGroup& group = Groups[static_cast<std::size_t>(connection.Group)];
  // Sequences already confirmed or never published do not count toward confirmation, though they
  // were counted as delivered above.
  if (sequence < group.Confirmed || sequence >= group.Sent) return;  // a stray
  const std::size_t window = group.Arrivals.size();
  // With a window of 4, sequence 6 lands in slot 2.
  ++group.Arrivals[sequence % window];
  // Confirmation advances in order only; each slot is cleared before a later sequence reuses it.
  while (group.Confirmed < group.Sent && group.Arrivals[group.Confirmed % window] >= Receivers) {
    group.Arrivals[group.Confirmed % window] = 0;
    ++group.Confirmed;
  }
}

void TRun::OnControl(TControl control) {
  TConnection& connection = *Current;
  switch (control) {
    case TControl::Ready:
      connection.Registered = true;
      break;
    case TControl::Ping:
      // The PONG is only queued here; ReadFrom flushes it after parsing.
      AppendPong(Options.Protocol, connection.Output);
      break;
    case TControl::Error:
      ++Result.Errors;
      break;
  }
}

void TRun::Flush(TConnection& connection) {
  if (connection.Closed || !connection.Connected) return;
  // Writes until the kernel refuses with EAGAIN or everything is out; EINTR retries.
  while (connection.OutputAt < connection.Output.size()) {
    const ssize_t written = write(connection.Fd, connection.Output.data() + connection.OutputAt,
                                  connection.Output.size() - connection.OutputAt);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        connection.Closed = true;
        ++Result.Errors;
        return;
      }
      break;
    }
    connection.OutputAt += static_cast<std::size_t>(written);
  }
  if (connection.OutputAt == connection.Output.size()) {
    connection.Output.clear();
    connection.OutputAt = 0;
  } else if (connection.OutputAt > (1u << 20)) {
    connection.Output.erase(0, connection.OutputAt);
    connection.OutputAt = 0;
  }
  const bool wantWrite = connection.OutputAt < connection.Output.size();
  // epoll_ctl is called only when the wish changes; the tag is the connection's index, recovered
  // from its address.
  if (wantWrite != connection.WantWrite) {
    connection.WantWrite = wantWrite;
    Poller.Change(connection.Fd, static_cast<std::uint32_t>(&connection - Connections.data()),
                  wantWrite);
  }
}

void TRun::ReadFrom(TConnection& connection) {
  const ssize_t count = read(connection.Fd, ReadBuffer.data(), ReadBuffer.size());
  if (count < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    connection.Closed = true;
    ++Result.Errors;
    return;
  }
  // The server closing a connection counts as an error; the descriptor is closed and set to -1 so
  // HandleEvent ignores it from then on.
  if (count == 0) {
    connection.Closed = true;
    ++Result.Errors;
    Poller.Change(connection.Fd, 0, false);
    close(connection.Fd);
    connection.Fd = -1;
    return;
  }
  NowOfRead = NowNs();
  Current = &connection;
  std::string_view input(ReadBuffer.data(), static_cast<std::size_t>(count));
  // With nothing pending the read is parsed straight from ReadBuffer and only the unparsed tail is
  // copied; otherwise the read is appended to Pending and the consumed front erased.
  if (!connection.Pending.empty()) {
    connection.Pending.append(input);
    input = connection.Pending;
  }
  const std::size_t used = ParseInbound(Options.Protocol, input, *this);
  if (connection.Pending.empty()) {
    connection.Pending.assign(input.substr(used));
  } else {
    connection.Pending.erase(0, used);
  }
  // Sends anything parsing queued, such as a PONG.
  if (!connection.Output.empty()) Flush(connection);
}

void TRun::HandleEvent(std::uint32_t tag, std::uint32_t events) {
  TConnection& connection = Connections[tag];
  if (connection.Closed || connection.Fd < 0) return;
  // A connect finishes when the socket turns writable or reports an error; other events before
  // that are ignored.
  if (!connection.Connected) {
    if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) return;
    if (ConnectResult(connection.Fd) != 0) {
      connection.Closed = true;
      ++Result.Errors;
      return;
    }
    connection.Connected = true;
    // Senders may publish at once except on NATS, where they wait for the PONG to their PING; bare
    // receivers need no subscription, so they are registered on connect.
    if (connection.IsSender && Options.Protocol != TProtocol::Nats) connection.Registered = true;
    if (!connection.IsSender && Options.Protocol == TProtocol::Bare) connection.Registered = true;
    Flush(connection);
    // The connection was added with EPOLLOUT while WantWrite was still false, so Flush would not
    // switch it off when the greeting went out whole.
    if (!connection.WantWrite) Poller.Change(connection.Fd, tag, false);
    return;
  }
  if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) ReadFrom(connection);
  if ((events & EPOLLOUT) && !connection.Closed) Flush(connection);
}

void TRun::Pump(int timeoutMs) {
  const int count = Poller.Wait(timeoutMs);
  for (int i = 0; i < count; ++i) HandleEvent(Poller.Events[i].data.u32, Poller.Events[i].events);
}

bool TRun::Setup() {
  const int count = Options.Count;
  const bool pairs = Options.Kind == TScenarioKind::Pairs;
  // Pairs has one sender per receiver; the other scenarios have a single sender.
  const int senders = pairs ? count : 1;
  ReceiverCount = static_cast<std::size_t>(count);
  Receivers = pairs ? 1u : static_cast<std::uint32_t>(count);
  Connections.resize(static_cast<std::size_t>(count + senders));
  Groups.resize(static_cast<std::size_t>(senders));
  const std::size_t window = static_cast<std::size_t>(std::max(1, Options.Window));
  for (int g = 0; g < senders; ++g) {
    TGroup& group = Groups[static_cast<std::size_t>(g)];
    group.Arrivals.assign(window, 0);
    group.SenderName = Named('s', static_cast<std::size_t>(g));
    if (pairs) {
      group.Target = Named('p', static_cast<std::size_t>(g));
    } else {
      // Fan-out publishes to "*" on this relay and to the topic "all" on the others.
      group.Target = Options.Protocol == TProtocol::Tarvik ? "*" : "all";
    }
  }
  for (std::size_t i = 0; i < Connections.size(); ++i) {
    TConnection& connection = Connections[i];
    connection.IsSender = i >= ReceiverCount;
    connection.Group = connection.IsSender ? static_cast<int>(i - ReceiverCount)
                                           : (pairs ? static_cast<int>(i) : 0);
    if (connection.IsSender) {
      // The greeting or subscription is queued now and written by Flush once the connect
      // completes.
      AppendSenderHello(Options.Protocol, connection.Output);
    } else {
      const std::string name = Named(pairs ? 'p' : 'r', i);
      AppendSubscribe(Options.Protocol, connection.Output, name, pairs ? name : "all");
    }
  }

  const std::int64_t deadline = NowNs() + static_cast<std::int64_t>(Options.SetupSeconds * 1e9);
  std::size_t started = 0;
  std::int64_t nextPath = 0;
  for (;;) {
    std::size_t pendingConnects = 0, registered = 0, reached = 0;
    // Tallies only the connections started so far; any closed connection fails set-up at once.
    for (std::size_t i = 0; i < started; ++i) {
      const TConnection& connection = Connections[i];
      if (connection.Closed) {
        Result.Failure = "a connection failed while setting up";
        return false;
      }
      if (!connection.Connected) ++pendingConnects;
      if (connection.Registered) ++registered;
      if (connection.Reached || connection.IsSender) ++reached;
    }
    // Starts new connects in index order, receivers before senders, while fewer than
    // kConnectsInFlight are unfinished.
    while (started < Connections.size() &&
           pendingConnects < static_cast<std::size_t>(kConnectsInFlight)) {
      TConnection& connection = Connections[started];
      const bool sender = connection.IsSender;
      std::string error;
      connection.Fd = StartConnect(sender ? Options.SendHost : Options.ReceiveHost,
                                   sender ? Options.SendPort : Options.ReceivePort, error);
      if (connection.Fd < 0) {
        Result.Failure = error;
        return false;
      }
      Poller.Add(connection.Fd, static_cast<std::uint32_t>(started), true);
      ++started;
      ++pendingConnects;
    }
    // Senders count as reached; once all are registered, a PATH goes out every 50 ms until every
    // receiver has seen one.
    if (started == Connections.size() && registered == Connections.size()) {
      if (reached == Connections.size()) return true;
      const std::int64_t now = NowNs();
      if (now >= nextPath) {
        SendPath();
        nextPath = now + 50'000'000;
      }
    }
    // The message tells how far set-up got, e.g. "set-up timed out (9990 of 10001 registered, 0
    // reached)".
    if (NowNs() > deadline) {
      Result.Failure = "set-up timed out (" + std::to_string(registered) + " of " +
                       std::to_string(Connections.size()) + " registered, " +
                       std::to_string(reached) + " reached)";
      return false;
    }
    // Processes events for at most 10 ms before checking again.
    Pump(10);
  }
}

void TRun::SendPath() {
  for (std::size_t g = 0; g < Groups.size(); ++g) {
    TConnection& sender = Connections[ReceiverCount + g];
    // PATH is shorter than kHeaderBytes, so it never enters the window or the latency figures.
    AppendPublish(Options.Protocol, sender.Output, Groups[g].SenderName, Groups[g].Target,
                  kPathBody);
    Flush(sender);
  }
}

void TRun::FillSenders(bool sendMore) {
  const std::size_t window = static_cast<std::size_t>(std::max(1, Options.Window));
  for (std::size_t g = 0; g < Groups.size(); ++g) {
    TGroup& group = Groups[g];
    TConnection& sender = Connections[ReceiverCount + g];
    // Refill only once half the window is free: fewer, larger writes, so
    // that the generator is not what limits a run with many senders.
    const bool refill = group.Sent - group.Confirmed <= window / 2;
    if (sendMore && refill && !sender.Closed) {
      std::int64_t now = 0;
      // With a window of 100 and 50 unconfirmed, a refill adds 50 messages, fewer if MaxMessages
      // or the unsent-byte limit comes first; one timestamp serves the whole batch.
      while (group.Sent - group.Confirmed < window && group.Sent < Options.MaxMessages &&
             sender.Output.size() - sender.OutputAt < kOutputHighWater) {
        if (now == 0) now = NowNs();
        // The body's first 8 bytes carry the sequence and the next 8 the send time, in host byte
        // order.
        std::memcpy(Body.data(), &group.Sent, 8);
        std::memcpy(Body.data() + 8, &now, 8);
        AppendPublish(Options.Protocol, sender.Output, group.SenderName, group.Target, Body);
        ++group.Sent;
        group.LastSendNs = now;
      }
    }
    // Also runs when not refilling, so queued output keeps moving during the drain.
    if (sender.OutputAt < sender.Output.size()) Flush(sender);
  }
}

std::uint64_t TRun::ExpectedDeliveries() const {
  std::uint64_t expected = 0;
  // E.g. 1,000 receivers and 50 messages sent in fan-out expect 50,000 deliveries.
  for (const TGroup& group : Groups) expected += group.Sent * Receivers;
  return expected;
}

bool TRun::AllConfirmed() const {
  return std::all_of(Groups.begin(), Groups.end(),
                     [](const TGroup& group) { return group.Confirmed == group.Sent; });
}

void TRun::Measure() {
  // Server CPU is sampled only with --server-pid, as a difference across the measurement.
  const double cpuBefore = Options.ServerPid > 0 ? ProcessCpuSeconds(Options.ServerPid) : -1;
  const std::int64_t start = NowNs();
  const std::int64_t stop = start + static_cast<std::int64_t>(Options.Seconds * 1e9);
  LastDeliveryNs = start;
  // Sends as far as the window allows, then waits at most 1 ms for events.
  for (std::int64_t now = start; now < stop; now = NowNs()) {
    FillSenders(true);
    Pump(1);
  }
  // After the send phase, only outstanding messages are awaited, for up to DrainSeconds.
  const std::int64_t drainEnd = NowNs() + static_cast<std::int64_t>(Options.DrainSeconds * 1e9);
  while (!AllConfirmed() && NowNs() < drainEnd) {
    FillSenders(false);
    Pump(5);
  }
  if (cpuBefore >= 0) Result.ServerCpuSeconds = ProcessCpuSeconds(Options.ServerPid) - cpuBefore;
  for (const TGroup& group : Groups) Result.Sent += group.Sent;
  Result.Expected = ExpectedDeliveries();
  // Delivered also counts repeats, so it can exceed Expected and Lost is clamped at 0.
  Result.Lost = Result.Expected > Result.Delivered ? Result.Expected - Result.Delivered : 0;
  // Measured to the last delivery, so the drain counts only up to the final arrival.
  Result.Seconds = static_cast<double>(LastDeliveryNs - start) / 1e9;
  if (Result.Seconds > 0) Result.DeliveredPerSecond = static_cast<double>(Result.Delivered) / Result.Seconds;
  Result.P50Us = static_cast<double>(Latency.Quantile(0.50)) / 1e3;
  Result.P99Us = static_cast<double>(Latency.Quantile(0.99)) / 1e3;
}

void TRun::RunIdleRounds() {
  std::vector<double> times;
  for (int round = 0; round < Options.Rounds; ++round) {
    TGroup& group = Groups[0];
    // Each round publishes one message and waits until every receiver has it or DrainSeconds pass;
    // a timeout ends all rounds.
    const std::uint64_t target = group.Sent + 1;
    const std::int64_t start = NowNs();
    std::memcpy(Body.data(), &group.Sent, 8);
    std::memcpy(Body.data() + 8, &start, 8);
    TConnection& sender = Connections[ReceiverCount];
    AppendPublish(Options.Protocol, sender.Output, group.SenderName, group.Target, Body);
    ++group.Sent;
    Flush(sender);
    const std::int64_t giveUp = start + static_cast<std::int64_t>(Options.DrainSeconds * 1e9);
    while (group.Confirmed < target && NowNs() < giveUp) Pump(5);
    if (group.Confirmed < target) break;
    // Broadcast time runs from the send to the last receiver's arrival, in milliseconds.
    times.push_back(static_cast<double>(LastDeliveryNs - start) / 1e6);
    // Rounds are spaced 50 ms apart, with events still processed in between.
    const std::int64_t pause = NowNs() + 50'000'000;
    while (NowNs() < pause) Pump(5);
  }
  Result.Sent = Groups[0].Sent;
  Result.Expected = ExpectedDeliveries();
  Result.Lost = Result.Expected > Result.Delivered ? Result.Expected - Result.Delivered : 0;
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    // The upper middle for an even count: of 4 times, index 2.
    Result.BroadcastMedianMs = times[times.size() / 2];
    Result.BroadcastMaxMs = times.back();
  }
  Result.P50Us = static_cast<double>(Latency.Quantile(0.50)) / 1e3;
  Result.P99Us = static_cast<double>(Latency.Quantile(0.99)) / 1e3;
}

void TRun::CloseAll() {
  for (TConnection& connection : Connections) {
    if (connection.Fd >= 0) CloseHard(connection.Fd);
    connection.Fd = -1;
  }
}

TScenarioResult TRun::Execute() {
  Body.assign(static_cast<std::size_t>(std::max<int>(Options.BodyBytes, kHeaderBytes)), 'x');
  // Taken before any connection opens, so the idle difference covers the whole set-up.
  if (Options.ServerPid > 0) Result.RssBeforeKiB = ResidentKiB(Options.ServerPid);
  if (!Setup()) {
    CloseAll();
    return Result;
  }
  if (Options.Kind == TScenarioKind::Idle) {
    const std::int64_t settle = NowNs() + 300'000'000;
    while (NowNs() < settle) Pump(10);
    if (Options.ServerPid > 0) {
      Result.RssAfterKiB = ResidentKiB(Options.ServerPid);
      // E.g. 10,000 receivers and a growth of 20,000 KiB give 2,048 bytes per connection.
      Result.BytesPerConnection = static_cast<double>(Result.RssAfterKiB - Result.RssBeforeKiB) *
                                  1024.0 / static_cast<double>(ReceiverCount);
    }
    RunIdleRounds();
  } else {
    Measure();
  }
  // Closes with resets whether the run succeeded or not.
  CloseAll();
  return Result;
}

}  // namespace

TScenarioResult RunScenario(const TScenarioOptions& options) {
  TRun run(options);
  return run.Execute();
}
