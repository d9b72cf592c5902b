/*
 * Runs the main event loop on one thread of its own and hands work to it. RunOnRelay posts the
 * work and blocks until it finishes, rethrowing any exception it raised. When no thread runs, it
 * runs the work on the caller's thread.
 */
#include "host/windows/RelayThread.h"

#include <exception>
#include <future>
#include <thread>

#include "host/Common.h"
#include "platform/EventLoop.h"

namespace {
std::thread RelayThread;
}

void StartRelayThread() {
  if (RelayThread.joinable()) return;
  RelayThread = std::thread([] { MainLoop().Run(); });
}

void StopRelayThread() {
  if (!RelayThread.joinable()) return;
  MainLoop().Stop();
  RelayThread.join();
}

void RunOnRelay(const std::function<void()>& work) {
  if (!RelayThread.joinable()) return work();
  std::promise<void> done;
  MainLoop().Post([&] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  done.get_future().get();
}
