/*
 * Drives TTimer's periodic ticks from an Asio steady timer. A Generation count and a weak self
 * pointer make any tick queued before a disable, a re-enable or destruction do nothing.
 */
#include "platform/Timer.h"

#include "platform/EventLoop.h"

TTimer::TTimer(TEventLoop& loop)
    : Clock(loop.Context()), Self(std::make_shared<TTimer*>(this)) {}

TTimer::~TTimer() {
  Self.reset();
  Clock.cancel();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == IsEnabled) return;
  IsEnabled = enabled;
  ++Generation;
  if (enabled) {
    Clock.expires_after(std::chrono::milliseconds(Interval));
    Wait();
  } else {
    Clock.cancel();
  }
}

void TTimer::Wait() {
  Clock.async_wait([weak = std::weak_ptr(Self), generation = Generation](const std::error_code&) {
    const auto self = weak.lock();
    if (!self || (*self)->Generation != generation) return;
    TTimer& timer = **self;
    // The next tick keeps the cycle: it is counted from this tick's due time.
    timer.Clock.expires_at(timer.Clock.expiry() + std::chrono::milliseconds(timer.Interval));
    // The timer is rearmed before OnTimer runs, so OnTimer may disable it, and the bumped
    // Generation then drops the wait just queued.
    timer.Wait();
    if (timer.OnTimer) timer.OnTimer();
  });
}
