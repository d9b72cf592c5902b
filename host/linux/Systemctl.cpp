/*
 * Finds and runs systemctl: it checks that systemd runs and that systemctl is on the search path,
 * then runs it as a child without a shell and waits for its exit status.
 */
#include "host/linux/Systemctl.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

// The test sd_booted() makes: the folder exists only while systemd runs as
// the system's first process.
bool SystemdRuns() {
  struct stat status {};
  return lstat("/run/systemd/system", &status) == 0;
}

bool SystemctlIsInstalled() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // An empty entry means the current folder, and "<=" lets a trailing colon produce one:
  // "/usr/bin::/bin" checks /usr/bin, then ".", then /bin.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    if (access((folder + "/systemctl").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

int RunSystemctl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "systemctl");
  std::vector<char*> argv;
  // These pointers point into `arguments`, which is taken by value so they are writable and stay
  // alive while the child starts.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "systemctl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child ended by a signal counts as -1, the same as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunSystemctlOrFail(const std::vector<std::string>& arguments) {
  const int status = RunSystemctl(arguments);
  if (status == 0) return;
  std::string command = "systemctl";
  for (const std::string& argument : arguments) command += " " + argument;
  throw std::runtime_error(command + (status < 0 ? " could not be run" : " failed with status " + std::to_string(status)));
}

