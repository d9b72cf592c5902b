#pragma once
#include <asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class TCustomWinSocket;

// The one event loop that runs all relay work on one thread. It also owns the
// read buffer that every connection reads through, so an idle connection holds
// no read buffer, and it batches output: sends made while one event is handled
// are written together once that event has ended.
class TEventLoop {
 public:
  TEventLoop();
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;

  asio::io_context& Context() { return IoContext; }

  // Runs handlers until Stop() is called.
  void Run();
  void Stop();

  // Runs handlers until `done()` holds or `timeout` has passed; true if done.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs whatever is ready now, for about `duration`.
  void RunFor(std::chrono::milliseconds duration);

  void Post(std::function<void()> work);

  std::span<char> ReadBuffer() { return std::span<char>(SharedReadBuffer); }

  // Queues `connection` to write its output after the current event.
  void ScheduleFlush(std::shared_ptr<TCustomWinSocket> connection);
  // Queues `connection` to wait for its next input once that output is
  // written: a reply then leaves before the wait is set up again.
  void ScheduleReadWait(std::shared_ptr<TCustomWinSocket> connection);

 private:
  void PostFlushRound();
  void FlushPending();

  asio::io_context IoContext{1};
  std::vector<char> SharedReadBuffer;
  std::vector<std::shared_ptr<TCustomWinSocket>> PendingFlush;
  std::vector<std::shared_ptr<TCustomWinSocket>> Flushing;
  std::vector<std::shared_ptr<TCustomWinSocket>> PendingReadWait;
  std::vector<std::shared_ptr<TCustomWinSocket>> Rearming;
  bool FlushPosted = false;
};
