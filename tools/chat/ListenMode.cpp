#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>

#include "tools/chat/ChatConnection.h"
#include "tools/chat/ChatProtocol.h"
#include "tools/chat/Console.h"
#include "tools/chat/Modes.h"

int RunListen(const TChatArgs& args) {
  if (args.Raw) UseBinaryStdout();
  asio::io_context context;
  asio::steady_timer deadline(context);
  int status = kExitConnectionFailed;
  long received = 0;
  const std::string server = args.Server.Text();

  TChatConnection connection(
      context, {[&](std::string_view body) {
                  if (args.Raw) {
                    PrintBodyLine(body);
                  } else {
                    PrintBodyLine(EscapeBody(body));
                  }
                  if (args.Count && ++received >= *args.Count) {
                    status = kExitOk;
                    connection.Close();
                    deadline.cancel();
                  }
                },
                [&](const std::string& reason) {
                  PrintError("lost the connection to " + server + ": " + reason);
                  deadline.cancel();
                }});

  if (args.TimeoutSeconds) {
    deadline.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(*args.TimeoutSeconds)));
    deadline.async_wait([&](const std::error_code& error) {
      if (error) return;
      status = kExitTimedOut;
      connection.Close();
    });
  }
  connection.Open(args.Server, [&](const std::string& failure) {
    if (!failure.empty()) {
      PrintError("cannot reach " + server + ": " + failure);
      deadline.cancel();
      return;
    }
    connection.Send(MakeRegisterFrame(args.Nick));
    connection.WhenFlushed([&] { PrintNotice("listening as " + args.Nick + " on " + server); });
  });
  context.run();
  return status;
}
