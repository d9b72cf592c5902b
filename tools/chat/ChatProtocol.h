#pragma once
#include <optional>
#include <string>
#include <string_view>

// The client's side of the wire: what it sends and what it is sent.

// Any command other than FORWARD only tells the server our nickname, so the
// first frame we send announces us without messaging anybody.
inline constexpr std::string_view kRegisterCommand = "HELLO";
inline constexpr std::string_view kEverybody = "*";

// The whole frame of sender NUL command NUL recipient NUL body.
std::string MakeClientFrame(std::string_view sender, std::string_view command,
                            std::string_view recipient, std::string_view body);
std::string MakeRegisterFrame(std::string_view nick);
std::string MakeMessageFrame(std::string_view nick, std::string_view recipient, std::string_view body);

// The body of a delivery frame's payload ("FORWARD" NUL body); nothing for
// any other payload.
std::optional<std::string_view> DeliveryBody(std::string_view payload);

// A body made safe to print on one line: backslash, NUL, tab, CR, LF and the
// other control bytes are written as escapes (\\ \0 \t \r \n \xHH); every
// other byte, UTF-8 sequences included, stays as it is.
std::string EscapeBody(std::string_view body);
