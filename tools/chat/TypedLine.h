#pragma once
#include <string>
#include <string_view>

// One line typed in interactive mode, read as what the user meant.
struct TTypedLine {
  enum class TKind {
    Nothing,  // an empty line
    Message,  // Recipient and Body are set
    Command,  // "/name argument": Command and Argument are set
    Invalid,  // Problem says what is wrong
  };
  TKind Kind = TKind::Nothing;
  std::string Recipient;
  std::string Body;
  std::string Command;
  std::string Argument;
  std::string Problem;
};

// "@bob text" goes to bob, "* text" and plain text to everybody, "/name ..."
// is a command, and "//text" sends "/text". One space separates the address
// from the body; the body is otherwise kept exactly as typed. A trailing CR
// (a line typed on Windows and piped elsewhere) is not part of the line.
TTypedLine ParseTypedLine(std::string_view line);
