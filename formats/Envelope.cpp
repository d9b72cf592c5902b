/*
 * Builds the two outgoing payload shapes and wraps each with MakeFrame: a mesh envelope that
 * carries this server's identity and a fresh, ever-increasing stamp, and the FORWARD frame a
 * client receives.
 */
#include "formats/Envelope.h"

#include "formats/Frame.h"
#include "formats/Identity.h"
#include "formats/Stamp.h"

std::string MakeEnvelope(std::string_view command, std::string_view rest) {
  const std::string stamp = MakeMessageStamp();
  std::string payload;
  // The +3 covers the three NUL separators between the four fields.
  payload.reserve(LocalServerId.size() + stamp.size() + command.size() + rest.size() + 3);
  payload.append(LocalServerId).push_back('\0');
  payload.append(stamp).push_back('\0');
  payload.append(command).push_back('\0');
  payload.append(rest);
  return MakeFrame(payload);
}

std::string MakeDeliveryFrame(std::string_view body) {
  std::string payload;
  payload.reserve(kForwardCommand.size() + 1 + body.size());
  payload.append(kForwardCommand).push_back('\0');
  payload.append(body);
  return MakeFrame(payload);
}
