#pragma once
#include <string>

// Sends one state line ("READY=1", "STOPPING=1") to the service manager over
// the datagram socket that $NOTIFY_SOCKET names, as sd_notify does. Without
// that variable (not started by systemd) it does nothing; a failed send is
// not reported, since the server serves either way.
void NotifySystemd(const std::string& state);
