// The server's entry: makes the relay, resolves this server's identity,
// starts serving and runs the event loop until SIGINT or SIGTERM.
#include <asio/signal_set.hpp>
#include <cstdio>
#include <exception>

#include "formats/Identity.h"
#include "host/Common.h"
#include "platform/EventLoop.h"
#include "platform/LocalHost.h"

int main() {
  CreateRelay(SettingsFilePath());
  int exitCode = 0;
  try {
    ResolveLocalServerId();
    StartServers();
    std::printf("Tarvik Server %s serving clients on %d and peers on %d\n", LocalServerId.c_str(),
                Relay().ConnectedClients.ListeningSocket().LocalPort(),
                Relay().ConnectedServers.ListeningSocket().LocalPort());
    std::fflush(stdout);

    asio::signal_set signals(MainLoop().Context(), SIGINT, SIGTERM);
    signals.async_wait([](const std::error_code&, int) { MainLoop().Stop(); });
    MainLoop().Run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    exitCode = 1;
  }
  StopServers();
  DestroyRelay();
  return exitCode;
}
