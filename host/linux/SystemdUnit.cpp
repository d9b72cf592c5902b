/*
 * Writes, removes and reads systemd units. ComposeUnit fills the unit template with escaped names
 * and paths. InstallService creates the unit file, then reloads and enables it through systemctl,
 * and UninstallService disables and deletes it. ConfiguredUser reads the user back for the
 * service-mode test. TARVIK_UNIT_DIR moves the unit folder; outside the system folder no systemctl
 * runs and the result carries a remark instead.
 */
#include "host/linux/SystemdUnit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/linux/SafeFile.h"
#include "host/linux/Systemctl.h"
#include "host/linux/UnitTemplate.h"

namespace {

constexpr const char* kSystemUnitDirectory = "/etc/systemd/system";

// The search resumes after the inserted value, so a value that contains the field is not replaced
// in turn.
void ReplaceAll(std::string& text, const std::string& field, const std::string& value) {
  for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
    text.replace(at, field.size(), value);
}

void RefuseLineBreaks(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos)
    throw std::runtime_error("A line break cannot stand in a unit file: " + text);
}

// A path inside double quotes in ExecStart= or ReadWritePaths=: quotes and
// backslashes are escaped, "%" would start a specifier and "$" a variable.
std::string QuotedUnitPath(const std::string& path) {
  // For example, /opt/a"b%c becomes /opt/a\"b%%c.
  RefuseLineBreaks(path);
  std::string escaped;
  for (const char c : path) {
    if (c == '\\' || c == '"') escaped += '\\';
    if (c == '%' || c == '$') escaped += c;
    escaped += c;
  }
  return escaped;
}

// Description= only expands specifiers; a line break would end the field, so
// it becomes a space.
std::string DescriptionText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '%') escaped += '%';
    escaped += (c == '\r' || c == '\n') ? ' ' : c;
  }
  return escaped;
}

std::string Trimmed(const std::string& text) {
  // Carriage returns count as blanks, so units with CR LF line ends read the same.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no NUL and cuts long targets short. A length that fills the buffer may have been
  // cut, so it is refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
    throw std::runtime_error("Cannot find the path of the running executable");
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// Empty when systemctl is to be run; otherwise why it is not.
std::string WhySystemctlIsNotRun() {
  // Checked in this order, so the remark names only the first reason that applies.
  if (!IsSystemUnitDirectory()) return "the unit folder " + UnitDirectory() + " is not the system's (TARVIK_UNIT_DIR)";
  if (!SystemdRuns()) return "systemd is not running here";
  if (!SystemctlIsInstalled()) return "systemctl is not installed here";
  return {};
}

std::string UnitFileName(const std::string& name) {
  // The empty name passes the name check, but ".service" names no unit.
  if (name.empty()) throw std::runtime_error("An empty service name cannot name a systemd unit");
  return name + ".service";
}

}  // namespace

std::string UnitDirectory() {
  const char* folder = std::getenv("TARVIK_UNIT_DIR");
  return folder != nullptr && *folder != '\0' ? folder : kSystemUnitDirectory;
}

// A plain text comparison: the same folder written with a trailing slash does not count as the
// system's.
bool IsSystemUnitDirectory() { return UnitDirectory() == kSystemUnitDirectory; }

std::string UnitPath(const std::string& serviceName) { return UnitDirectory() + "/" + serviceName + ".service"; }

std::string ComposeUnit(const std::string& serviceName, const std::string& displayName,
                        const std::string& executablePath) {
  const auto slash = executablePath.find_last_of('/');
  // /opt/tarvik/srv gives /opt/tarvik, and a file at the root, /srv, gives "/" rather than the
  // empty text.
  const std::string directory = slash == 0 ? "/" : executablePath.substr(0, slash);
  std::string text = kUnitTemplate;
  ReplaceAll(text, "{{DISPLAY_NAME}}", DescriptionText(displayName.empty() ? serviceName : displayName));
  ReplaceAll(text, "{{EXECUTABLE}}", QuotedUnitPath(executablePath));
  // The service name goes in unescaped; install mode checks that it is an identifier before this
  // runs.
  ReplaceAll(text, "{{SERVICE_NAME}}", serviceName);
  ReplaceAll(text, "{{DIRECTORY}}", QuotedUnitPath(directory));
  return text;
}

std::string ConfiguredUser(const std::string& unitText) {
  std::string user;
  bool inService = false;
  std::size_t start = 0;
  // Sections are tracked line by line, and the last User= inside [Service] wins:
  // "[Install]\nUser=a\n[Service]\nUser = b" gives "b".
  while (start < unitText.size()) {
    std::size_t end = unitText.find('\n', start);
    if (end == std::string::npos) end = unitText.size();
    const std::string line = Trimmed(unitText.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      inService = line == "[Service]";
      continue;
    }
    const auto equals = line.find('=');
    if (inService && equals != std::string::npos && Trimmed(line.substr(0, equals)) == "User")
      user = Trimmed(line.substr(equals + 1));
  }
  return user.empty() ? "root" : user;
}

std::string TSystemdServiceManager::InstallService(const std::string& name, const std::string& displayName) {
  // Computed first, so an empty name fails before any file is touched.
  const std::string fileName = UnitFileName(name);
  const std::string path = UnitPath(name);
  const std::string text = ComposeUnit(name, displayName, ExecutablePath());

  try {
    // Creation refuses an existing file or link, so an install never overwrites a unit; EEXIST
    // becomes a plainer message.
    CreateNewFile(path, text);
  } catch (const EFileError& error) {
    if (error.Code == EEXIST) throw std::runtime_error("The unit " + path + " exists already");
    throw;
  }

  const std::string why = WhySystemctlIsNotRun();
  // The unit stays written, and unless SILENT this remark follows the success notice.
  if (!why.empty()) return "systemctl was not run: " + why + "; " + path + " is written but not enabled";
  try {
    RunSystemctlOrFail({"daemon-reload"});
    RunSystemctlOrFail({"enable", fileName});
  } catch (...) {
    // Nothing stays registered after a failed install.
    unlink(path.c_str());
    // Its own result is ignored, so the error raised by daemon-reload or enable is the one that
    // reaches the caller.
    RunSystemctl({"daemon-reload"});
    throw;
  }
  return {};
}

std::string TSystemdServiceManager::UninstallService(const std::string& name) {
  const std::string fileName = UnitFileName(name);
  const std::string path = UnitPath(name);
  // lstat is used, so a symbolic link in the unit's place counts as present, and the link itself
  // is removed.
  if (!PathExists(path)) throw std::runtime_error("The unit " + path + " does not exist");

  const std::string why = WhySystemctlIsNotRun();
  // A running service keeps running; systemd forgets it once it stops.
  if (why.empty()) RunSystemctlOrFail({"disable", fileName});
  if (unlink(path.c_str()) != 0)
    throw std::runtime_error("Cannot remove the unit " + path + ": " + std::strerror(errno));
  // Outside the system folder the file is removed, and only this remark tells that systemd was not
  // told.
  if (!why.empty()) return "systemctl was not run: " + why;
  RunSystemctlOrFail({"daemon-reload"});
  return {};
}
