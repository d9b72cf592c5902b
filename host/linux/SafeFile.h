#pragma once
#include <stdexcept>
#include <string>

// A failed file operation: the message names the file and the reason; Code
// is the errno value.
class EFileError : public std::runtime_error {
 public:
  EFileError(const std::string& message, int code) : std::runtime_error(message), Code(code) {}
  int Code;
};

// Creates or empties the file at `path` and writes `text` into it. A symbolic
// link in its place is refused rather than followed, so a file we rewrite
// cannot be turned into a way of overwriting another one. Raises EFileError.
void RewriteFileNoFollow(const std::string& path, const std::string& text);

// Creates the file at `path`, which must not exist yet (not even as a
// symbolic link), with `text` as its content. On a failure nothing is left
// behind that this call made. Raises EFileError, with the code EEXIST when
// the file existed.
void CreateNewFile(const std::string& path, const std::string& text);
