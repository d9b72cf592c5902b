#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <string>
#include <thread>

#include "tools/chat/InteractiveChat.h"
#include "tools/chat/Modes.h"
#include "tools/chat/SystemText.h"
#include "tools/chat/TypedLine.h"

namespace {

bool IsQuit(const std::string& line) {
  const TTypedLine typed = ParseTypedLine(line);
  return typed.Kind == TTypedLine::TKind::Command && typed.Command == "quit";
}

}  // namespace

// Console input cannot be waited on with the sockets on every platform, so a
// thread of its own reads lines and hands each to the loop. It stops after
// "/quit" or at the end of input, so it has always ended when the loop has.
int RunInteractive(const TChatArgs& args) {
  asio::io_context context;
  TInteractiveChat chat(context, args);
  chat.Start();

  std::thread reader([&] {
    std::string line;
    while (ReadInputLine(line)) {
      const bool quit = IsQuit(line);
      asio::post(context, [&chat, line] { chat.HandleLine(line); });
      if (quit) return;
    }
    asio::post(context, [&chat] { chat.Quit(); });
  });
  context.run();
  reader.join();
  return kExitOk;
}
