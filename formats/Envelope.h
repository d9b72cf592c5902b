#pragma once
#include <string>
#include <string_view>

// The two mesh commands and the only client command acted on.
inline constexpr std::string_view kForwardCommand = "FORWARD";
inline constexpr std::string_view kLoginCommand = "LOGIN";

// A mesh envelope: the frame of LocalServerId NUL stamp NUL command NUL rest,
// with a fresh message stamp.
std::string MakeEnvelope(std::string_view command, std::string_view rest);

// The frame a chat client receives: "FORWARD" NUL body.
std::string MakeDeliveryFrame(std::string_view body);
