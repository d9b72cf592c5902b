#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// A folder of its own under the system's temporary directory, removed with
// everything in it when the object goes.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return Folder; }

  // Writes (or rewrites) `name` in the folder; returns its full path.
  std::string WriteFile(std::string_view name, std::string_view text) const;

 private:
  std::filesystem::path Folder;
};
