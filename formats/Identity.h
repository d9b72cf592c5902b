#pragma once
#include <string>
#include <string_view>

// This server's dotted IPv4 address and its identity "address/computer name",
// the origin of every envelope it makes. Both are empty until the identity is
// first resolved, and stay as they are when the servers stop.
extern std::string LocalAddress;
extern std::string LocalServerId;

// The identity from its two parts.
std::string ComposeServerId(std::string_view address, std::string_view computerName);
