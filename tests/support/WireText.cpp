/*
 * Builds and takes apart the NUL-separated texts the tests send and expect. ClientFrame and
 * Envelope join four fields with NUL and wrap them with MakeFrame, while DeliveryPayload and
 * SplitEnvelope work on bare payloads with no frame header. NextStamp keeps its own counter,
 * separate from the relay's stamp history.
 */
#include "support/WireText.h"

#include <algorithm>

#include "formats/Frame.h"
#include "formats/Stamp.h"

std::string ClientFrame(std::string_view sender, std::string_view command,
                        std::string_view recipient, std::string_view body) {
  std::string payload(sender);
  for (const std::string_view field : {command, recipient, body}) {
    payload.push_back('\0');
    payload.append(field);
  }
  return MakeFrame(payload);
}

std::string Forward(std::string_view sender, std::string_view recipient, std::string_view body) {
  return ClientFrame(sender, "FORWARD", recipient, body);
}

std::string Envelope(std::string_view origin, std::string_view stamp, std::string_view command,
                     std::string_view rest) {
  std::string payload(origin);
  for (const std::string_view field : {stamp, command, rest}) {
    payload.push_back('\0');
    payload.append(field);
  }
  return MakeFrame(payload);
}

std::string DeliveryPayload(std::string_view body) {
  std::string payload = "FORWARD";
  payload.push_back('\0');
  payload.append(body);
  return payload;
}

std::string NextStamp() {
  // Far from today's clock, so no fake stamp collides with one the relay makes.
  static TUtcTime last{2030, 1, 1, 0, 0, 0, 0};
  // One millisecond per call, so the first call returns "2030 1 1 0 0 0 1".
  last = AddMillisecond(last);
  return FormatStamp(last);
}

TEnvelopeFields SplitEnvelope(std::string_view payload) {
  TEnvelopeFields fields;
  fields.Origin = CutToken(payload);
  fields.Stamp = CutToken(payload);
  fields.Command = CutToken(payload);
  // Rest keeps any further NULs, such as those of a client frame carried inside FORWARD.
  fields.Rest = payload;
  return fields;
}

std::string Printable(std::string_view bytes) {
  std::string text(bytes);
  std::replace(text.begin(), text.end(), '\0', '|');
  return text;
}
