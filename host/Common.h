#pragma once
#include <memory>
#include <string>

#include "relay/Relay.h"

class TEventLoop;

// Starts the three network components as one, in the order clients, peers
// dialling in, peers dialled: an error (a port in use) stops it at that step
// and reaches the caller; the components before it stay started.
void StartServers(TRelay& relay);
// Sets ServerStopping first, so no outgoing link starts a new attempt while
// the components are being stopped, then stops them in the same order.
void StopServers(TRelay& relay);

// The process-wide relay, its loop and the two operations on it.
TEventLoop& MainLoop();
TRelay& Relay();
void CreateRelay(const std::string& settingsPath);  // at process start
void DestroyRelay();                                 // at process end
void StartServers();
void StopServers();
// Begins serving: resolves this server's identity, then starts the servers,
// so every envelope they make carries the fresh identity. Errors pass on.
void StartServing();
