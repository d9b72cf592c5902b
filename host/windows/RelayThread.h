#pragma once
#include <functional>

// On Windows the relay's event loop runs on a thread of its own, and the
// window and service threads only hand work to it. Work that must finish in
// order (serving begun before the loop goes on, servers stopped before the
// relay objects are freed) runs through RunOnRelay, which waits and passes
// any error back to the caller.
void StartRelayThread();
void StopRelayThread();  // ends the loop and joins the thread
void RunOnRelay(const std::function<void()>& work);
