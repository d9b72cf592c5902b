/*
 * Makes a folder under the system temporary directory, trying up to 16 random names and throwing
 * if none can be created. The destructor removes the folder and everything in it, ignoring errors.
 * WriteFile writes the bytes exactly as given, replaces any earlier file and throws if the write
 * fails.
 */
#include "support/TempDir.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

TTempDir::TTempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const auto base = std::filesystem::temp_directory_path();
  // A random name, tried again on the unlikely clash with another run.
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto candidate = base / ("tarvik-net-" + std::to_string(random()));
    // create_directory returns false when the name already exists, which moves on to the next
    // attempt.
    if (std::filesystem::create_directory(candidate)) {
      Folder = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(Folder, ignored);
}

std::string TTempDir::WriteFile(std::string_view name, std::string_view text) const {
  const auto path = Folder / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}
