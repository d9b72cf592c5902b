/*
 * Writes error lines to standard error, marked with error priority when that stream is the systemd
 * journal.
 */
#include "host/linux/ErrorOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  if (fstat(STDERR_FILENO, &status) != 0) return false;
  return status.st_dev == device && status.st_ino == inode;
}

void WriteErrorLine(const std::string& text) {
  // Tested once, at the first call, and kept for the rest of the process.
  static const bool toJournal = StandardErrorIsJournal();
  std::fprintf(stderr, "%s%s\n", toJournal ? "<3>" : "", text.c_str());
  std::fflush(stderr);
}
