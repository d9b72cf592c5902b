#pragma once
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>

class TEventLoop;

// A periodic timer on the loop. While enabled it fires every `Interval`
// milliseconds; enabling an enabled timer does not restart its cycle.
class TTimer {
 public:
  explicit TTimer(TEventLoop& loop);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  unsigned Interval = 1000;
  std::function<void()> OnTimer;

  bool Enabled() const { return IsEnabled; }
  void SetEnabled(bool enabled);

 private:
  void Wait();

  asio::steady_timer Clock;
  bool IsEnabled = false;
  unsigned Generation = 0;               // bumped on disable: a late tick is dropped
  std::shared_ptr<TTimer*> Self;         // handlers keep a weak copy
};
