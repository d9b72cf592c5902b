/*
 * Sends one message and exits. The body is the joined text or all of stdin, and stdin is read
 * before connecting, so an empty stdin ends with the usage status and no connection is made.
 */
#include <asio/io_context.hpp>

#include "tools/chat/ChatConnection.h"
#include "tools/chat/ChatProtocol.h"
#include "tools/chat/Console.h"
#include "tools/chat/Modes.h"

int RunSend(const TChatArgs& args) {
  std::string body = args.Text;
  if (args.BodyFromStdin) {
    UseBinaryStdin();
    body = ReadAllStdin();
    if (body.empty()) {
      // The server drops a message without a body, so sending it would lie.
      PrintError("nothing to send: standard input was empty");
      return kExitUsage;
    }
  }

  asio::io_context context;
  int status = kExitConnectionFailed;
  const std::string server = args.Server.Text();
  TChatConnection connection(context, {nullptr, [&](const std::string& reason) {
                                         PrintError("lost the connection to " + server + ": " + reason);
                                       }});
  connection.Open(args.Server, [&](const std::string& failure) {
    if (!failure.empty()) {
      PrintError("cannot reach " + server + ": " + failure);
      return;
    }
    connection.Send(MakeMessageFrame(args.Nick, args.Recipient, body));
    // Success is declared only once the frame has been written; a loss before that leaves the
    // connection-failure status.
    connection.WhenFlushed([&] {
      status = kExitOk;
      connection.Close();
    });
  });
  context.run();
  return status;
}
