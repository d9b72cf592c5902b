/*
 * Moves the bytes of one TCP connection on the loop's thread. Each readable event is read once
 * into the loop's shared buffer and handed to the owner. The next read wait is then queued with
 * the loop, so it is set up after that round's output. Sends append slices to Queue and ask the
 * loop for one flush per round. Flush writes them in gathered writes and waits for writability
 * when the socket is full. Every ending goes through Shutdown.
 */
#include "platform/WinSocket.h"

#include <array>
#include <asio/error.hpp>

#include "platform/EventLoop.h"

namespace {
// Buffers gathered into one write; well under every system's IOV_MAX.
constexpr std::size_t kGatherLimit = 256;
}  // namespace

TCustomWinSocket::TCustomWinSocket(TEventLoop& loop, TTcpSocket socket,
                                   TSocketEvents* owner, std::size_t maxQueueBytes)
    : Loop(loop), Socket(std::move(socket)), Owner(owner), MaxQueueBytes(maxQueueBytes) {
  std::error_code ignored;
  // Errors from both options are ignored. Non-blocking mode makes read_some and write_some return
  // would_block instead of stalling the loop.
  Socket.non_blocking(true, ignored);
  Socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

void TCustomWinSocket::StartReading() { WaitReadable(); }

void TCustomWinSocket::ResumeReading() {
  if (IsOpen) WaitReadable();
}

void TCustomWinSocket::WaitReadable() {
  Socket.async_wait(asio::ip::tcp::socket::wait_read,
                    [self = shared_from_this()](const std::error_code& error) {
                      self->OnReadable(error);
                    });
}

void TCustomWinSocket::OnReadable(const std::error_code& waitError) {
  if (!IsOpen || waitError == asio::error::operation_aborted) return;
  if (waitError) return Fail(waitError);

  const std::span<char> buffer = Loop.ReadBuffer();
  std::error_code error;
  // read_some returns what has already arrived, at most the size of the shared buffer.
  const std::size_t count = Socket.read_some(asio::buffer(buffer.data(), buffer.size()), error);
  if (error == asio::error::would_block || error == asio::error::try_again) return WaitReadable();
  // The peer closed its side: the connection ends without SocketFailed, and self keeps this object
  // alive while the owner drops its reference.
  if (error == asio::error::eof) {
    auto self = shared_from_this();
    Shutdown();
    if (Owner != nullptr) Owner->SocketClosed(*this);
    return;
  }
  if (error) return Fail(error);

  auto self = shared_from_this();
  Received = std::string_view(buffer.data(), count);
  if (Owner != nullptr) Owner->SocketRead(*this);
  Received = {};
  // The owner may have closed the connection during SocketRead. Otherwise the read wait goes to
  // the loop's flush round, after any reply is written.
  if (IsOpen) Loop.ScheduleReadWait(std::move(self));
}

void TCustomWinSocket::SendText(const TSharedText& text) {
  if (!IsOpen || text->empty()) return;
  Enqueue(TTextSlice{text, text->data(), text->size()});
}

void TCustomWinSocket::Enqueue(TTextSlice slice) {
  // Queued counts the bytes not yet written. A slice that would pass MaxQueueBytes is not queued,
  // and the connection is closed.
  if (Queued + slice.Size > MaxQueueBytes) {
    // A reader this far behind is dropped; its owner hears of it from the loop.
    FailLater(asio::error::no_buffer_space);
    return;
  }
  Queued += slice.Size;
  Queue.push_back(std::move(slice));
  // At most one flush is scheduled at a time. While a writable wait is pending, its handler
  // flushes new entries instead.
  if (!FlushScheduled && !WaitingWritable) {
    FlushScheduled = true;
    Loop.ScheduleFlush(shared_from_this());
  }
}

void TCustomWinSocket::Flush() {
  FlushScheduled = false;
  while (IsOpen && QueueHead < Queue.size()) {
    std::array<asio::const_buffer, kGatherLimit> buffers;
    std::size_t count = 0;
    // A write takes up to kGatherLimit entries, the first starting past its HeadOffset bytes
    // already written; the while loop sends the rest.
    for (std::size_t i = QueueHead; i < Queue.size() && count < kGatherLimit; ++i, ++count) {
      const std::size_t skip = i == QueueHead ? HeadOffset : 0;
      buffers[count] = asio::buffer(Queue[i].Data + skip, Queue[i].Size - skip);
    }
    std::error_code error;
    const std::size_t written =
        Socket.write_some(std::span<asio::const_buffer>(buffers.data(), count), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      return WaitWritable();
    }
    if (error) return Fail(error);
    DropWritten(written);
  }
}

// Entries of 10, 20 and 30 bytes with HeadOffset 4, after 40 bytes are written: 6 finish the first
// entry, 20 finish the second, and the last 14 leave HeadOffset 14 in the third.
void TCustomWinSocket::DropWritten(std::size_t bytes) {
  Queued -= bytes;
  while (bytes > 0) {
    const std::size_t left = Queue[QueueHead].Size - HeadOffset;
    if (bytes < left) {
      HeadOffset += bytes;
      return;
    }
    bytes -= left;
    // Dropping the owner now lets an arena block be freed before the rest of the queue is written.
    Queue[QueueHead++].Owner.reset();
    HeadOffset = 0;
  }
  if (QueueHead == Queue.size()) {
    // Drained: an idle connection keeps no queue memory beyond a little.
    if (Queue.capacity() > 64) std::vector<TTextSlice>().swap(Queue);
    Queue.clear();
    QueueHead = 0;
  }
}

void TCustomWinSocket::WaitWritable() {
  WaitingWritable = true;
  Socket.async_wait(asio::ip::tcp::socket::wait_write,
                    [self = shared_from_this()](const std::error_code& error) {
                      self->WaitingWritable = false;
                      if (!self->IsOpen || error == asio::error::operation_aborted) return;
                      if (error) return self->Fail(error);
                      self->Flush();
                    });
}

// If the owner closed the connection inside SocketFailed, SocketClosed has already run through
// Close and is not repeated.
void TCustomWinSocket::Fail(const std::error_code& error) {
  auto self = shared_from_this();
  if (Owner != nullptr) Owner->SocketFailed(*this, error);
  if (!IsOpen) return;
  Shutdown();
  if (Owner != nullptr) Owner->SocketClosed(*this);
}

// The connection closes at once, so later sends in the same fan-out are ignored. The events run
// after the current handler, and Owner is checked there because Release may clear it first.
void TCustomWinSocket::FailLater(const std::error_code& error) {
  if (!IsOpen) return;
  Shutdown();
  Loop.Post([self = shared_from_this(), error] {
    if (self->Owner == nullptr) return;
    self->Owner->SocketFailed(*self, error);
    if (self->Owner != nullptr) self->Owner->SocketClosed(*self);
  });
}

void TCustomWinSocket::Close() {
  if (!IsOpen) return;
  auto self = shared_from_this();
  Shutdown();
  if (Owner != nullptr) Owner->SocketClosed(*this);
}

void TCustomWinSocket::Release() {
  Owner = nullptr;
  Shutdown();
}

// Closing the socket ends pending waits with operation_aborted, and their handlers return.
// Swapping frees the queue memory, which clear alone would keep.
void TCustomWinSocket::Shutdown() {
  if (!IsOpen) return;
  IsOpen = false;
  std::error_code ignored;
  Socket.close(ignored);
  std::vector<TTextSlice>().swap(Queue);
  QueueHead = HeadOffset = Queued = 0;
}
