#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/StringHash.h"

// The newest stamp accepted from one origin.
struct TServerMessage {
  std::string Origin;
  std::string Stamp;
};

// The duplicate filter: one entry per origin that ever reached this server,
// kept for the life of the process. Entries stand in the order their origins
// were first accepted; an index finds an origin without a walk.
class TServerMessageList {
 public:
  TServerMessageList() = default;
  TServerMessageList(const TServerMessageList&) = delete;
  TServerMessageList& operator=(const TServerMessageList&) = delete;

  // True when the envelope is new: its origin is not ours, and its stamp is
  // newer (byte order) than the last one accepted from that origin, or the
  // origin was never seen. A new envelope's stamp is remembered.
  bool IsNewMessage(std::string_view origin, std::string_view stamp);

  int IndexOfOrigin(std::string_view origin) const;
  std::size_t Count() const { return Entries.size(); }
  TServerMessage& operator[](std::size_t index) { return *Entries[index]; }
  void Clear();

 private:
  TServerMessage& AddNew(std::string_view origin);

  std::vector<std::unique_ptr<TServerMessage>> Entries;
  std::unordered_map<std::string, std::size_t, TStringHash, std::equal_to<>> IndexByOrigin;
};
