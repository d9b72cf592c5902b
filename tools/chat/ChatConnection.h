#pragma once
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Frame.h"
#include "tools/chat/ChatArgs.h"

// One connection to the server's client port, driven by the caller's
// io_context. It reads delivery frames and writes queued frames; it can be
// opened again after it was lost or closed.
class TChatConnection {
 public:
  struct TEvents {
    std::function<void(std::string_view body)> OnDelivery;
    // The connection went away after it had been opened; not called for Close().
    std::function<void(const std::string& reason)> OnLost;
  };

  TChatConnection(asio::io_context& context, TEvents events);
  ~TChatConnection();
  TChatConnection(const TChatConnection&) = delete;
  TChatConnection& operator=(const TChatConnection&) = delete;

  // Resolves and connects, giving up after ConnectSeconds; `done` gets an
  // empty text on success, else why it failed. Drops any earlier connection.
  void Open(const TServerAddress& server, std::function<void(const std::string& failure)> done);
  // Queues a whole frame; false when there is no connection to write it on.
  bool Send(std::string frame);
  // `done` runs once every frame queued so far has been written (at once when
  // none is waiting); never when the connection is lost first, which OnLost tells.
  void WhenFlushed(std::function<void()> done);
  void Close();
  bool Connected() const;

  int ConnectSeconds = 10;

 private:
  struct TLink {
    explicit TLink(asio::io_context& context) : Socket(context), Resolver(context), Deadline(context) {}
    asio::ip::tcp::socket Socket;
    asio::ip::tcp::resolver Resolver;
    asio::steady_timer Deadline;
    bool Established = false;
    TFrameBuffer Received;
    std::array<char, 64 * 1024> ReadChunk;
    std::deque<std::string> Outgoing;
    bool Writing = false;
    std::vector<std::function<void()>> FlushWaiters;
  };
  using TLinkPtr = std::shared_ptr<TLink>;

  void Dial(const TLinkPtr& link, const asio::ip::tcp::resolver::results_type& endpoints);
  void FinishOpen(const TLinkPtr& link, const std::string& failure);
  void ReadNext(const TLinkPtr& link);
  bool HandleFrames(const TLinkPtr& link, std::string_view received);
  void WriteNext(const TLinkPtr& link);
  void Lose(const TLinkPtr& link, const std::string& reason);
  static void Shut(TLink& link);

  asio::io_context& Context;
  TEvents Events;
  TLinkPtr Current;  // handlers of any other link are late and do nothing
  std::function<void(const std::string&)> OpenDone;
};
