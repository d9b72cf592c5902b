#pragma once
#include <string>
#include <string_view>

// Standard streams as the chat client uses them: message bodies on stdout,
// everything the client says itself on stderr, each line flushed at once so
// that a pipe or a terminal sees it when it happens.

void PrintBodyLine(std::string_view bytes);
void PrintNotice(std::string_view text);  // "-- text"
void PrintError(std::string_view text);   // "tarvik-chat: text"

// Windows would otherwise turn "\n" into "\r\n" on the way out and stop
// reading at a Ctrl-Z byte on the way in; elsewhere these do nothing.
void UseBinaryStdout();
void UseBinaryStdin();

// All of stdin, byte for byte.
std::string ReadAllStdin();
