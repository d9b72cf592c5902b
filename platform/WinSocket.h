#pragma once
#include "platform/Tcp.h"
#include <cstddef>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/Frame.h"
#include "platform/OutputArena.h"

class TEventLoop;
class TCustomWinSocket;

// Output a connection may hold for a reader that does not keep up before it is
// dropped, unless the settings say otherwise.
inline constexpr std::size_t kDefaultMaxQueueBytes = 64u * 1024 * 1024;

// What a connection tells its owner (the listening socket that accepted it,
// or the client socket that dialled it). All of it runs on the loop.
class TSocketEvents {
 public:
  virtual void SocketRead(TCustomWinSocket& connection) = 0;
  // A receive or send failed. The connection is closed right after, with
  // SocketClosed, unless the owner closed it already.
  virtual void SocketFailed(TCustomWinSocket& connection, const std::error_code& error) = 0;
  virtual void SocketClosed(TCustomWinSocket& connection) = 0;

 protected:
  ~TSocketEvents() = default;
};

// One TCP connection. Its address is its identity for its whole life.
//
// Output is queued as shared, immutable texts and written after the current
// event in gathered writes; a frame is never cut on a connection that stays
// open. Failures found while sending are reported from the loop later, never
// from inside SendText, so a fan-out over many connections never sees one of
// them vanish under it.
class TCustomWinSocket : public std::enable_shared_from_this<TCustomWinSocket> {
 public:
  TCustomWinSocket(TEventLoop& loop, TTcpSocket socket, TSocketEvents* owner,
                   std::size_t maxQueueBytes);
  TCustomWinSocket(const TCustomWinSocket&) = delete;
  TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

  bool Connected() const { return IsOpen; }

  // The bytes of the read event being handled (empty outside one); they may
  // hold NUL bytes and live in the loop's read buffer until the event ends.
  std::string_view ReceiveText() const { return Received; }

  void SendText(const TSharedText& text);
  // A slice that directly follows the last one queued, in the same storage,
  // joins it: one queue entry and one piece of the gathered write for both.
  // Inline: a fan-out calls it once per connection and frame.
  void SendText(const TTextSlice& slice) {
    if (!IsOpen || slice.Size == 0) return;
    if (!Queue.empty()) {
      TTextSlice& last = Queue.back();
      if (last.Owner.get() == slice.Owner.get() && last.Data + last.Size == slice.Data &&
          Queued + slice.Size <= MaxQueueBytes) {
        last.Size += slice.Size;
        Queued += slice.Size;
        return;  // the entry it joined is already due to be flushed
      }
    }
    Enqueue(slice);
  }
  void SendText(std::string_view text) { SendText(ShareText(std::string(text))); }

  // Closes the connection; the owner's SocketClosed runs before this returns.
  void Close();
  // Closes without telling the owner (the owner is closing everything).
  void Release();

  std::size_t QueuedBytes() const { return Queued; }

  // Used by the owner and the loop.
  void StartReading();
  void ResumeReading();
  void Flush();

 private:
  void WaitReadable();
  void OnReadable(const std::error_code& error);
  void WaitWritable();
  void Fail(const std::error_code& error);
  void FailLater(const std::error_code& error);
  void Shutdown();
  void DropWritten(std::size_t bytes);

  TEventLoop& Loop;
  TTcpSocket Socket;
  TSocketEvents* Owner;
  std::size_t MaxQueueBytes;
  std::string_view Received;

  void Enqueue(TTextSlice slice);

  std::vector<TTextSlice> Queue;  // entries before QueueHead are written
  std::size_t QueueHead = 0;
  std::size_t HeadOffset = 0;      // bytes of Queue[QueueHead] already written
  std::size_t Queued = 0;
  bool IsOpen = true;
  bool FlushScheduled = false;
  bool WaitingWritable = false;
};
