#pragma once
#include <string>

#include "formats/IniFile.h"
#include "relay/CConnectedClient.h"
#include "relay/CConnectedServer.h"
#include "relay/CConnectedToServer.h"
#include "relay/CServerMessage.h"
#include "relay/RelayParts.h"

class TEventLoop;

// The four relay components, made in the order they depend on one another
// (filter, hub, listener, dialer) and freed in the reverse order. The hub and
// the listener read their ports and the server password here, once.
class TRelay {
 public:
  TRelay(TEventLoop& loop, const std::string& settingsPath);
  TRelay(const TRelay&) = delete;
  TRelay& operator=(const TRelay&) = delete;

  TRelayParts Parts;
  TServerMessageList ServerMessages;
  TConnectedClients ConnectedClients;
  TConnectedServers ConnectedServers;
  TConnectedToServers ConnectedToServers;
};
