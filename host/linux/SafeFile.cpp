#include "host/linux/SafeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw EFileError("Cannot write " + path + ": " + std::strerror(error), error);
}

// 0, or the errno of the failed write or close; closes `fd` in every case.
int WriteAllAndClose(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int error = count < 0 ? errno : EIO;
      close(fd);
      return error;
    }
    written += static_cast<std::size_t>(count);
  }
  return close(fd) == 0 ? 0 : errno;
}

}  // namespace

void RewriteFileNoFollow(const std::string& path, const std::string& text) {
  // O_NONBLOCK: a FIFO in the file's place fails at once instead of hanging
  // the start until some reader opens it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) Fail(path, errno);
  if (const int error = WriteAllAndClose(fd, text); error != 0) Fail(path, error);
}

void CreateNewFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Fail(path, errno);
  if (const int error = WriteAllAndClose(fd, text); error != 0) {
    unlink(path.c_str());
    Fail(path, error);
  }
}
