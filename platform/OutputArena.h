#pragma once
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>

// A run of bytes in shared storage that a connection's output queue holds
// until written.
struct TTextSlice {
  std::shared_ptr<const void> Owner;  // keeps Data alive
  const char* Data = nullptr;
  std::size_t Size = 0;
};

// Storage for frames that go to many connections. Frames are packed one
// after another into large blocks, so the frames that one connection is sent
// in a row lie side by side and its queue holds them as one slice: a fan-out
// costs one queue entry and one piece of a gathered write per connection and
// event, not per frame. A block is freed when the last queue holding part of
// it has written it.
class TOutputArena {
 public:
  // The frame made of `pieces` written one after another.
  TTextSlice Share(std::initializer_list<std::string_view> pieces);

  // The same in storage of its own (one allocation), for a frame that goes to
  // one connection: a block shared with other connections' frames would stay
  // alive as long as that one connection is slow to read it.
  static TTextSlice Own(std::initializer_list<std::string_view> pieces);

 private:
  std::shared_ptr<char[]> Block;
  std::size_t Capacity = 0;
  std::size_t Used = 0;
};
