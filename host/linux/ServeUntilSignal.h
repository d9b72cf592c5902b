#pragma once
#include <functional>
#include <string>

// What a serving run tells its host along the way. Any of them may be empty.
struct TServingEvents {
  std::function<void()> Ready;      // the loop is about to run
  std::function<void()> Stopping;   // a shutdown signal arrived
  // Set: an error of starting to serve is handed here and the loop runs on
  // (a service keeps its running state). Empty: the error is raised.
  std::function<void(const std::string&)> StartFailed;
};

// Begins serving and runs the event loop until SIGINT or SIGTERM, then stops
// the servers. The servers are stopped before it returns, also when it
// raises an error.
void ServeUntilSignal(const TServingEvents& events);
