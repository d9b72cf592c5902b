// Field cutting as the readers do it: a client frame cut from the whole
// frame, and a mesh envelope cut from its payload. Whatever the bytes, the
// fields and what remains put back together give the text they were cut
// from, and an envelope this server makes reads back as what went in.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/Envelope.h"
#include "formats/Frame.h"
#include "formats/Identity.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Cuts `count` fields off `text` and checks each cut against the original.
std::vector<std::string_view> CutFields(std::string_view& text, int count) {
  std::vector<std::string_view> fields;
  for (int i = 0; i < count; ++i) {
    const std::string_view before = text;
    const std::string_view field = CutToken(text);
    Require(field.find('\0') == std::string_view::npos);
    Require(field.data() == before.data());
    if (text.empty() && field.size() == before.size()) {
      // No separator left: the whole text was the field.
    } else {
      Require(before.size() == field.size() + 1 + text.size());
      Require(before[field.size()] == '\0');
      Require(text.data() == before.data() + field.size() + 1);
    }
    fields.push_back(field);
  }
  return fields;
}

void CheckClientFrame(std::string_view whole) {
  std::string_view rest = whole;
  const auto fields = CutFields(rest, 4);  // prefix, sender, command, recipient
  std::size_t separators = 0;
  std::size_t bodyStart = whole.size();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] == '\0' && ++separators == 4) {
      bodyStart = i + 1;
      break;
    }
  }
  // The body is everything after the fourth NUL, NULs included.
  Require(rest == whole.substr(bodyStart));
  std::string rebuilt;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    rebuilt.append(fields[i]);
    if (i < separators) rebuilt.push_back('\0');
  }
  Require(rebuilt + std::string(rest) == whole);
}

void CheckEnvelopeRoundTrip(FuzzedDataProvider& input) {
  std::string origin = input.ConsumeRandomLengthString(64);
  std::erase(origin, '\0');
  std::string command = input.ConsumeRandomLengthString(16);
  std::erase(command, '\0');
  const std::string rest = input.ConsumeRemainingBytesAsString();
  LocalServerId = origin;

  const std::string envelope = MakeEnvelope(command, rest);
  std::string_view buffer = envelope;
  TFrame frame;
  Require(ExtractFrame(buffer, frame, envelope.size()) == TExtractResult::Frame);
  Require(buffer.empty());
  std::string_view payload = frame.Payload;
  const auto fields = CutFields(payload, 3);
  Require(fields[0] == origin);
  Require(fields[1].size() == 17);
  Require(fields[2] == command);
  Require(payload == rest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckClientFrame(bytes);
  // The same bytes as a received envelope: origin, stamp, command, rest.
  std::string_view payload = bytes;
  CutFields(payload, 3);

  FuzzedDataProvider input(data, size);
  CheckEnvelopeRoundTrip(input);
  return 0;
}
