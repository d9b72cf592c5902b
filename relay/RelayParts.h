#pragma once

class TServerMessageList;
class TConnectedClients;
class TConnectedServers;
class TConnectedToServers;

// The four relay components know one another through this table, filled in by
// whoever makes them (the process, or a test) before the first event arrives.
struct TRelayParts {
  TServerMessageList* ServerMessages = nullptr;
  TConnectedClients* ConnectedClients = nullptr;
  TConnectedServers* ConnectedServers = nullptr;
  TConnectedToServers* ConnectedToServers = nullptr;
};
