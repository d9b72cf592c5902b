#include "platform/EventLoop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include "platform/WinSocket.h"

namespace {
constexpr std::size_t kReadBufferBytes = 256 * 1024;
}

TEventLoop::TEventLoop() : SharedReadBuffer(kReadBufferBytes) {}

void TEventLoop::Run() {
  IoContext.restart();
  auto work = asio::make_work_guard(IoContext);
  IoContext.run();
}

void TEventLoop::Stop() { IoContext.stop(); }

bool TEventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  IoContext.restart();
  auto work = asio::make_work_guard(IoContext);
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    IoContext.run_one_for(std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(10)));
  }
  return true;
}

void TEventLoop::RunFor(std::chrono::milliseconds duration) {
  RunUntil([] { return false; }, duration);
}

void TEventLoop::Post(std::function<void()> work) { asio::post(IoContext, std::move(work)); }

void TEventLoop::ScheduleFlush(std::shared_ptr<TCustomWinSocket> connection) {
  PendingFlush.push_back(std::move(connection));
  PostFlushRound();
}

void TEventLoop::ScheduleReadWait(std::shared_ptr<TCustomWinSocket> connection) {
  PendingReadWait.push_back(std::move(connection));
  PostFlushRound();
}

// One round runs after every handler that is ready now, so output made by
// several events goes out in one write per connection.
void TEventLoop::PostFlushRound() {
  if (FlushPosted) return;
  FlushPosted = true;
  asio::post(IoContext, [this] { FlushPending(); });
}

void TEventLoop::FlushPending() {
  FlushPosted = false;
  // Connections scheduled while flushing (a failure handler that sends) wait
  // for the next round; swapping keeps the vectors' capacity.
  Flushing.swap(PendingFlush);
  Rearming.swap(PendingReadWait);
  for (const auto& connection : Flushing) connection->Flush();
  Flushing.clear();
  for (const auto& connection : Rearming) connection->ResumeReading();
  Rearming.clear();
}
