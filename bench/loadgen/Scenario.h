#pragma once
#include <cstdint>
#include <string>

#include "Codecs.h"

enum class TScenarioKind {
  FanOut,  // one sender, every message to all N receivers
  Pairs,   // N senders, each to its own receiver by name
  Idle,    // N registered receivers kept idle; a few messages to all, one at a time
};

struct TScenarioOptions {
  TProtocol Protocol = TProtocol::Tarvik;
  TScenarioKind Kind = TScenarioKind::FanOut;
  std::string SendHost = "127.0.0.1";
  int SendPort = 0;
  std::string ReceiveHost = "127.0.0.1";  // differs from the sender's in a chain
  int ReceivePort = 0;
  int Count = 10;           // receivers (fan-out, idle) or pairs
  int BodyBytes = 64;
  int Window = 100;         // unconfirmed messages per sender
  double Seconds = 2.0;     // sending time
  double DrainSeconds = 5.0;
  double SetupSeconds = 60.0;
  std::uint64_t MaxMessages = 50'000'000;  // per sender
  int ServerPid = 0;        // for the memory figure of the idle scenario
  int Rounds = 5;           // messages of the idle scenario
};

struct TScenarioResult {
  std::string Failure;  // empty when the run completed
  std::uint64_t Sent = 0;
  std::uint64_t Expected = 0;
  std::uint64_t Delivered = 0;
  std::uint64_t Lost = 0;
  std::uint64_t OutOfOrder = 0;
  std::uint64_t Errors = 0;
  double Seconds = 0;
  double DeliveredPerSecond = 0;
  double P50Us = 0;
  double P99Us = 0;
  double ServerCpuSeconds = -1;  // used by the server while measuring
  long RssBeforeKiB = -1;
  long RssAfterKiB = -1;
  double BytesPerConnection = 0;
  double BroadcastMedianMs = 0;
  double BroadcastMaxMs = 0;
};

TScenarioResult RunScenario(const TScenarioOptions& options);
