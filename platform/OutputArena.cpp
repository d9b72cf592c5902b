#include "platform/OutputArena.h"

#include <cstring>

namespace {

std::size_t TotalSize(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const auto piece : pieces) size += piece.size();
  return size;
}

void CopyPieces(char* out, std::initializer_list<std::string_view> pieces) {
  for (const auto piece : pieces) {
    if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
}

constexpr std::size_t kBlockBytes = 64 * 1024;
// Larger frames get storage of their own: a block should hold many frames.
constexpr std::size_t kLargestPacked = kBlockBytes / 8;
}  // namespace

TTextSlice TOutputArena::Own(std::initializer_list<std::string_view> pieces) {
  const std::size_t size = TotalSize(pieces);
  std::shared_ptr<char[]> storage = std::make_shared<char[]>(size);
  CopyPieces(storage.get(), pieces);
  const char* data = storage.get();
  return TTextSlice{std::shared_ptr<const void>(std::move(storage), data), data, size};
}

TTextSlice TOutputArena::Share(std::initializer_list<std::string_view> pieces) {
  const std::size_t size = TotalSize(pieces);
  if (size > kLargestPacked) return Own(pieces);
  if (!Block || Capacity - Used < size) {
    Block.reset(new char[kBlockBytes]);
    Capacity = kBlockBytes;
    Used = 0;
  }
  std::shared_ptr<char[]> storage = Block;
  const std::size_t at = Used;
  Used += size;
  CopyPieces(storage.get() + at, pieces);
  // The owner's address is the block's, so slices of one block can be told apart from
  // slices of another block that happens to lie right behind it in memory.
  const char* base = storage.get();
  return TTextSlice{std::shared_ptr<const void>(std::move(storage), base), base + at, size};
}
