#pragma once
#include <string>

// Builds LocalAddress and LocalServerId from this computer's name (at most
// 15 bytes) and the first IPv4 address that name resolves to. When the name
// cannot be read it is empty; when no address is found, LocalAddress keeps
// the value it had. The identity is always built.
void ResolveLocalServerId();

// The folder of the running executable, and the settings file in it.
std::string ExecutableDirectory();
std::string SettingsFilePath();
