// The load generator: one process, one epoll loop, one scenario per run,
// bounded in messages and in time. Prints one JSON line with the figures.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Scenario.h"

namespace {

// Every bad or missing argument ends here, with exit status 2.
void Usage() {
  std::fprintf(stderr,
               "usage: tarvik_loadgen --protocol tarvik|bare|redis|nats --scenario fanout|pairs|idle\n"
               "         --port P [--host H] [--receive-host H --receive-port P]\n"
               "         [--count N] [--body BYTES] [--window MSGS] [--seconds S]\n"
               "         [--server-pid PID] [--rounds R] [--max-messages M]\n");
  std::exit(2);
}

// Room for 10,000 connections and more.
void RaiseDescriptorLimit() {
  // Raises the soft descriptor limit to the hard one; a failure is ignored.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

bool ParseScenario(std::string_view text, TScenarioKind& kind) {
  if (text == "fanout") kind = TScenarioKind::FanOut;
  else if (text == "pairs") kind = TScenarioKind::Pairs;
  else if (text == "idle") kind = TScenarioKind::Idle;
  else return false;
  return true;
}

const char* ScenarioName(TScenarioKind kind) {
  switch (kind) {
    case TScenarioKind::FanOut: return "fanout";
    case TScenarioKind::Pairs: return "pairs";
    case TScenarioKind::Idle: return "idle";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  TScenarioOptions options;
  bool receiveHostGiven = false, receivePortGiven = false;
  // Every flag takes exactly one value; a flag in last position has none and stops the run.
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) Usage();
    const char* value = argv[++i];
    if (flag == "--protocol") {
      if (!ParseProtocol(value, options.Protocol)) Usage();
    } else if (flag == "--scenario") {
      if (!ParseScenario(value, options.Kind)) Usage();
    } else if (flag == "--host") {
      options.SendHost = value;
    } else if (flag == "--port") {
      // atoi yields 0 for text that is not a number, which the port check below rejects.
      options.SendPort = std::atoi(value);
    } else if (flag == "--receive-host") {
      options.ReceiveHost = value;
      receiveHostGiven = true;
    } else if (flag == "--receive-port") {
      options.ReceivePort = std::atoi(value);
      receivePortGiven = true;
    } else if (flag == "--count") {
      options.Count = std::atoi(value);
    } else if (flag == "--body") {
      options.BodyBytes = std::atoi(value);
    } else if (flag == "--window") {
      options.Window = std::atoi(value);
    } else if (flag == "--seconds") {
      options.Seconds = std::atof(value);
    } else if (flag == "--server-pid") {
      options.ServerPid = std::atoi(value);
    } else if (flag == "--rounds") {
      options.Rounds = std::atoi(value);
    } else if (flag == "--max-messages") {
      // strtoull gives 0 for text that is not a number, and each sender then publishes nothing.
      options.MaxMessages = std::strtoull(value, nullptr, 10);
    } else {
      Usage();
    }
  }
  // Seconds must lie in (0, 600]; a body below 16 bytes is raised to 16 and a window below 1
  // becomes 1 inside the scenario, so neither is checked here.
  if (options.SendPort <= 0 || options.Count <= 0 || options.Seconds <= 0 ||
      options.Seconds > 600) {
    Usage();
  }
  // Separate flags record whether a receive endpoint was given, so receivers default to the send
  // host and port yet may use another address than senders.
  if (!receiveHostGiven) options.ReceiveHost = options.SendHost;
  if (!receivePortGiven) options.ReceivePort = options.SendPort;
  RaiseDescriptorLimit();

  const TScenarioResult r = RunScenario(options);
  // One JSON object on one line; the failure text is printed as it is, empty on success.
  std::printf(
      "{\"protocol\":\"%s\",\"scenario\":\"%s\",\"count\":%d,\"body\":%d,\"window\":%d,"
      "\"failure\":\"%s\",\"sent\":%llu,\"expected\":%llu,\"delivered\":%llu,\"lost\":%llu,"
      "\"out_of_order\":%llu,\"errors\":%llu,\"seconds\":%.4f,\"rate\":%.1f,"
      "\"server_cpu_s\":%.3f,\"p50_us\":%.2f,\"p99_us\":%.2f,\"rss_before_kib\":%ld,\"rss_after_kib\":%ld,"
      "\"bytes_per_conn\":%.1f,\"broadcast_ms\":%.3f,\"broadcast_max_ms\":%.3f}\n",
      ProtocolName(options.Protocol), ScenarioName(options.Kind), options.Count,
      options.BodyBytes, options.Window, r.Failure.c_str(),
      static_cast<unsigned long long>(r.Sent), static_cast<unsigned long long>(r.Expected),
      static_cast<unsigned long long>(r.Delivered), static_cast<unsigned long long>(r.Lost),
      static_cast<unsigned long long>(r.OutOfOrder), static_cast<unsigned long long>(r.Errors),
      r.Seconds, r.DeliveredPerSecond, r.ServerCpuSeconds, r.P50Us, r.P99Us, r.RssBeforeKiB, r.RssAfterKiB,
      r.BytesPerConnection, r.BroadcastMedianMs, r.BroadcastMaxMs);
  // Exit 0 only for a run without a failure message; lost messages alone do not change it.
  return r.Failure.empty() ? 0 : 1;
}
