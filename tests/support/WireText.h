#pragma once
#include <string>
#include <string_view>

// Texts as the fakes put them on the wire and read them back.

// The whole frame a chat client sends: sender NUL command NUL recipient NUL body.
std::string ClientFrame(std::string_view sender, std::string_view command,
                        std::string_view recipient, std::string_view body);
// Shorthand for the usual FORWARD client frame.
std::string Forward(std::string_view sender, std::string_view recipient, std::string_view body);

// The whole frame of a mesh envelope: origin NUL stamp NUL command NUL rest.
std::string Envelope(std::string_view origin, std::string_view stamp, std::string_view command,
                     std::string_view rest);

// The payload a chat client receives for `body`.
std::string DeliveryPayload(std::string_view body);

// A stamp newer than every one this function gave before, in the stamp form.
std::string NextStamp();

// The four fields of an envelope's payload; the rest runs to the end.
struct TEnvelopeFields {
  std::string Origin;
  std::string Stamp;
  std::string Command;
  std::string Rest;
};
TEnvelopeFields SplitEnvelope(std::string_view payload);

// NUL bytes shown as '|', for failure messages.
std::string Printable(std::string_view bytes);
