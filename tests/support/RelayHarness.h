#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/EventLoop.h"
#include "relay/Relay.h"
#include "support/FakeSocket.h"
#include "support/TempDir.h"

// Settings for a relay that listens on free ports and dials nobody; tests
// append sections of their own.
inline constexpr std::string_view kFreePorts = "[Connection]\nClientPort=0\nServerPort=0\n";

// One relay on its own loop, made from a settings file in a temporary folder,
// with the fake clients and peers that a test talks to it through. Everything
// runs on the test's thread: Pump runs the relay's loop and services the fakes
// until a condition holds.
class TRelayHarness {
 public:
  static constexpr auto kPatience = std::chrono::seconds(5);
  static constexpr std::string_view kLocalId = "10.0.0.1/SELF";

  explicit TRelayHarness(std::string_view settings = kFreePorts);
  ~TRelayHarness();
  TRelayHarness(const TRelayHarness&) = delete;
  TRelayHarness& operator=(const TRelayHarness&) = delete;

  // Rewrites the settings file (the relay reads some keys again at start).
  void WriteSettings(std::string_view settings);
  void Start();  // StartServers
  void Stop();   // StopServers

  TRelay& Relay() { return *Subject; }
  asio::io_context& FakeIo() { return Io; }

  std::uint16_t ClientPort();
  std::uint16_t ServerPort();

  // A chat client, or a peer dialling in, connected to the relay's ports.
  TFakeSocket& NewClient(std::optional<int> receiveBufferBytes = {});
  TFakeSocket& NewPeer();
  // A chat client that has sent one frame and is known by `name`.
  TFakeSocket& NamedClient(std::string_view name);
  // A peer dialling in that has logged in with origin `origin`.
  TFakeSocket& LoggedInPeer(std::string_view origin, std::string_view password = "");
  // The next connection the relay makes to `listener`; fails the test if none.
  TFakeSocket& Accept(TFakeListener& listener);
  // Keeps a socket the test made itself serviced while pumping.
  TFakeSocket& Adopt(std::unique_ptr<TFakeSocket> socket);

  // Runs the loop until `done` holds; false after `patience`.
  bool Pump(const std::function<bool()>& done,
            std::chrono::milliseconds patience = kPatience);
  // The payload of the next frame on `socket`; fails the test if none comes.
  std::string NextFrame(TFakeSocket& socket);
  // Sends and waits until every byte has been written to the connection.
  void Deliver(TFakeSocket& socket, std::string_view bytes);

 private:
  TTempDir Dir;
  std::string SettingsPath;
  asio::io_context Io;
  TEventLoop Loop;
  std::unique_ptr<TRelay> Subject;
  std::vector<std::unique_ptr<TFakeSocket>> Fakes;
};
