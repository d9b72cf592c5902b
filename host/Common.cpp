/*
 * Owns the process-wide event loop and relay. The relay lives from CreateRelay until DestroyRelay,
 * which also clears the identity. Starting and stopping set ServerStopping and act on all three
 * connection sets together.
 */
#include "host/Common.h"

#include "formats/Identity.h"
#include "platform/EventLoop.h"
#include "platform/LocalHost.h"

namespace {
std::unique_ptr<TEventLoop> Loop;
std::unique_ptr<TRelay> ProcessRelay;
}  // namespace

void StartServers(TRelay& relay) {
  ServerStopping = false;
  relay.ConnectedClients.Start();
  relay.ConnectedServers.Start();
  relay.ConnectedToServers.Start();
}

void StopServers(TRelay& relay) {
  ServerStopping = true;
  relay.ConnectedClients.Stop();
  relay.ConnectedServers.Stop();
  relay.ConnectedToServers.Stop();
}

TEventLoop& MainLoop() {
  // Created on first use, so CreateRelay can build the relay on top of it.
  if (!Loop) Loop = std::make_unique<TEventLoop>();
  return *Loop;
}

// Valid only between CreateRelay and DestroyRelay.
TRelay& Relay() { return *ProcessRelay; }

void CreateRelay(const std::string& settingsPath) {
  ProcessRelay = std::make_unique<TRelay>(MainLoop(), settingsPath);
  ServerStopping = false;
}

void DestroyRelay() {
  LocalServerId.clear();
  LocalAddress.clear();
  ProcessRelay.reset();
}

void StartServers() { StartServers(Relay()); }
void StopServers() { StopServers(Relay()); }

void StartServing() {
  // Resolved first, so that envelopes made once serving starts carry the identity.
  ResolveLocalServerId();
  StartServers();
}
