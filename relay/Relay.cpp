/*
 * Builds the four relay parts and hands each one the Parts table of pointers to all of them, so
 * they can call one another.
 */
#include "relay/Relay.h"

TRelay::TRelay(TEventLoop& loop, const std::string& settingsPath)
    : Parts{&ServerMessages, &ConnectedClients, &ConnectedServers, &ConnectedToServers},
      ConnectedClients(loop, TIniFile(settingsPath), Parts),
      ConnectedServers(loop, TIniFile(settingsPath), Parts),
      ConnectedToServers(loop, settingsPath, Parts) {}
