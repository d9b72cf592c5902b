/*
 * Keeps the newest stamp accepted from each origin, so an envelope is taken only when its stamp
 * sorts after the last one seen from the same origin.
 */
#include "relay/CServerMessage.h"

#include "formats/Identity.h"

bool TServerMessageList::IsNewMessage(std::string_view origin, std::string_view stamp) {
  if (origin == LocalServerId) return false;
  const int index = IndexOfOrigin(origin);
  if (index < 0) {
    AddNew(origin).Stamp = stamp;
    return true;
  }
  TServerMessage& entry = *Entries[static_cast<std::size_t>(index)];
  // string_view compares bytes as unsigned values, a prefix first.
  if (std::string_view(entry.Stamp) < stamp) {
    entry.Stamp = stamp;
    return true;
  }
  return false;
}

TServerMessage& TServerMessageList::AddNew(std::string_view origin) {
  Entries.push_back(std::make_unique<TServerMessage>());
  Entries.back()->Origin = origin;
  // The map keys on the entry's own copy of the origin and holds its position, which stays valid
  // because entries are only appended or all cleared.
  IndexByOrigin.emplace(Entries.back()->Origin, Entries.size() - 1);
  return *Entries.back();
}

int TServerMessageList::IndexOfOrigin(std::string_view origin) const {
  const auto found = IndexByOrigin.find(origin);
  return found == IndexByOrigin.end() ? -1 : static_cast<int>(found->second);
}

void TServerMessageList::Clear() {
  Entries.clear();
  IndexByOrigin.clear();
}
