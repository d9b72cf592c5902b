#pragma once
#include <string>

// Binds the abstract unix socket named after `serviceName` and keeps it for
// the rest of the process. The kernel frees the name when the process dies,
// however it dies, so a crash never blocks the next start. False when
// another process holds the name, or the socket cannot be made.
bool TakeInstanceName(const std::string& serviceName);

// The abstract socket address used for `serviceName` (without the leading
// NUL): readable for short names, a fixed-size digest for long ones.
std::string InstanceAddress(const std::string& serviceName);
