#pragma once
#include <cstddef>

class TIniFile;

// Bounds on what one connection may make the server hold: the largest frame
// it may declare (and bytes it may leave pending), and the output it may let
// pile up by not reading. A connection over either is closed and dropped.
struct TLimits {
  std::size_t MaxFrameBytes;
  std::size_t MaxQueueBytes;

  // [Limits] MaxFrameBytes and MaxQueueBytes, with the built-in defaults.
  static TLimits Read(const TIniFile& settings);
};
