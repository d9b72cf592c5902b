/*
 * Counts latency samples in fixed buckets whose width doubles with each power of two, and answers
 * quantiles by scanning the cumulative counts. Memory stays at one fixed array whatever the number
 * of samples.
 */
#pragma once
#include <array>
#include <bit>
#include <cstdint>

// Latencies in nanoseconds, log-linear buckets (64 steps per power of two,
// about 1.5 % resolution): millions of samples in constant memory.
class THistogram {
 public:
  void Add(std::int64_t nanoseconds) {
    const std::uint64_t value = nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
    ++Buckets[BucketOf(value)];
    ++Count;
  }

  std::uint64_t Samples() const { return Count; }

  // The value below which `fraction` of the samples lie (bucket midpoint).
  std::uint64_t Quantile(double fraction) const {
    if (Count == 0) return 0;
    // The 1-based rank of the wanted sample: with 100 samples, 0.99 gives floor(0.99 × 99) + 1 =
    // 99.
    const auto wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(Count - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < Buckets.size(); ++i) {
      seen += Buckets[i];
      if (seen >= wanted) return LowerBound(i) + (LowerBound(i + 1) - LowerBound(i)) / 2;
    }
    return LowerBound(Buckets.size() - 1);
  }

 private:
  static constexpr int kSubBits = 6;
  static constexpr std::uint64_t kLinear = 1u << (kSubBits + 1);

  static std::size_t BucketOf(std::uint64_t value) {
    // Below 128 each value has its own bucket; above, the top bit picks the octave and the next
    // six bits the step, e.g. 200 gives shift 1, sub 36, bucket 164, whose lower bound is again
    // 200.
    if (value < kLinear) return static_cast<std::size_t>(value);
    const int top = 63 - std::countl_zero(value);
    const int shift = top - kSubBits;
    const std::uint64_t sub = (value >> shift) & ((1u << kSubBits) - 1);
    return static_cast<std::size_t>(kLinear + static_cast<std::uint64_t>(shift - 1) * (1u << kSubBits) + sub);
  }
  static std::uint64_t LowerBound(std::size_t bucket) {
    if (bucket < kLinear) return bucket;
    const std::uint64_t above = bucket - kLinear;
    const int shift = static_cast<int>(above >> kSubBits) + 1;
    const std::uint64_t sub = above & ((1u << kSubBits) - 1);
    return ((1ull << kSubBits) | sub) << shift;
  }

  std::array<std::uint64_t, kLinear + 58 * (1u << kSubBits)> Buckets{};
  std::uint64_t Count = 0;
};
