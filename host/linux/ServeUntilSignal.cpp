/*
 * Runs one serving session: a signal handler stops the main loop, the servers start and are
 * announced, and a guard stops them again on every way out.
 */
#include "host/linux/ServeUntilSignal.h"

#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <exception>

#include "formats/Identity.h"
#include "host/Common.h"
#include "platform/EventLoop.h"

namespace {

struct TStopServersOnExit {
  ~TStopServersOnExit() { StopServers(); }
};

void AnnounceServing() {
  std::printf("Tarvik Server %s serving clients on %d and peers on %d\n", LocalServerId.c_str(),
              Relay().ConnectedClients.ListeningSocket().LocalPort(),
              Relay().ConnectedServers.ListeningSocket().LocalPort());
  std::fflush(stdout);
}

}  // namespace

void ServeUntilSignal(const TServingEvents& events) {
  // Catch the signals before anything listens, so that a shutdown asked for
  // while the ports open is not the default action's abrupt end.
  asio::signal_set signals(MainLoop().Context(), SIGINT, SIGTERM);
  // A wait that ends with an error does nothing.
  signals.async_wait([&events](const std::error_code& error, int) {
    if (error) return;
    if (events.Stopping) events.Stopping();
    MainLoop().Stop();
  });

  // Made after the signal set, so it is destroyed first: the servers stop while the signals are
  // still caught, also when StartServing raises.
  TStopServersOnExit stopServers;
  if (events.StartFailed) {
    try {
      StartServing();
      AnnounceServing();
    } catch (const std::exception& error) {
      events.StartFailed(error.what());
    }
  } else {
    StartServing();
    AnnounceServing();
  }
  // Also reached after a start failure handed to StartFailed, so the host is told it is ready
  // either way.
  if (events.Ready) events.Ready();
  MainLoop().Run();
}
