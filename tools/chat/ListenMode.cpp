/*
 * Listens as one nickname and prints each arriving body, raw or escaped, until --count bodies have
 * come, --timeout runs out or the connection fails. The exit status starts as a connection
 * failure, and only the count or the deadline changes it. Every ending also cancels the deadline
 * and the nickname check, so no pending wait keeps context.run from returning.
 */
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>

#include "tools/chat/ChatConnection.h"
#include "tools/chat/ChatProtocol.h"
#include "tools/chat/Console.h"
#include "tools/chat/Modes.h"
#include "tools/chat/NickCheck.h"

int RunListen(const TChatArgs& args) {
  if (args.Raw) UseBinaryStdout();
  asio::io_context context;
  asio::steady_timer deadline(context);
  int status = kExitConnectionFailed;
  long received = 0;
  const std::string server = args.Server.Text();
  TNickCheck nickCheck(context);

  TChatConnection connection(
      context, {[&](std::string_view body) {
                  if (nickCheck.Consume(body)) return;
                  if (args.Raw) {
                    PrintBodyLine(body);
                  } else {
                    PrintBodyLine(EscapeBody(body));
                  }
                  // The check's echo has already returned above and is never counted: with --count
                  // 2 the run stops after the second body the user sees.
                  if (args.Count && ++received >= *args.Count) {
                    status = kExitOk;
                    connection.Close();
                    deadline.cancel();
                    nickCheck.Cancel();
                  }
                },
                [&](const std::string& reason) {
                  PrintError("lost the connection to " + server + ": " + reason);
                  deadline.cancel();
                  nickCheck.Cancel();
                }});

  if (args.TimeoutSeconds) {
    // Fractions survive: 1.5 becomes 1500 ms on the steady clock. The timer is armed before Open,
    // so the time counts from the start.
    deadline.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(*args.TimeoutSeconds)));
    deadline.async_wait([&](const std::error_code& error) {
      if (error) return;
      status = kExitTimedOut;
      connection.Close();
      nickCheck.Cancel();
    });
  }
  connection.Open(args.Server, [&](const std::string& failure) {
    if (!failure.empty()) {
      PrintError("cannot reach " + server + ": " + failure);
      deadline.cancel();
      return;
    }
    nickCheck.Start(connection, args.Nick, [&](bool answered) {
      PrintNotice("listening as " + args.Nick + " on " + server);
      if (!answered) PrintNotice(NickTakenWarning(args.Nick));
    });
  });
  context.run();
  return status;
}
