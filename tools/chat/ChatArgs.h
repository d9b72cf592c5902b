#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the command line asks for; filled by ParseChatArgs.
enum class TChatMode { Interactive, Send, Listen };

struct TServerAddress {
  std::string Host = "127.0.0.1";
  std::string Port = "6666";  // kept as text: the resolver takes a service name
  std::string Text() const;   // HOST:PORT, as a user would type it
};

struct TChatArgs {
  TChatMode Mode = TChatMode::Interactive;
  bool HelpAsked = false;
  TServerAddress Server;
  std::string Nick;
  // send
  std::string Recipient;
  std::string Text;
  bool BodyFromStdin = false;
  // listen
  std::optional<long> Count;
  std::optional<double> TimeoutSeconds;
  bool Raw = false;
};

struct TParsedArgs {
  TChatArgs Args;
  std::string Error;  // empty when the command line is usable
};

// Reads the arguments after the program name. Options take their value as
// the next argument or after "=" (--nick=bob); "--" ends the options, so a
// send text may start with "-".
TParsedArgs ParseChatArgs(const std::vector<std::string_view>& arguments);

// Accepts HOST, HOST:PORT and [IPV6]:PORT; the port must be 1 to 65535.
std::optional<TServerAddress> ParseServerAddress(std::string_view text);
