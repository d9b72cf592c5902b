/*
 * Decides service mode on Linux: the process is the service's account when its effective user
 * matches the unit's User=, compared without regard to case for a to z.
 */
#include "host/linux/ServiceAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "host/ServiceRegistration.h"
#include "host/linux/SystemdUnit.h"

namespace {

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string CurrentUserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

bool RunsAsUnitUser(const std::string& serviceName) {
  // Only names that can be installed are looked up, so "-n../x" reads nothing
  // outside the unit folder.
  if (serviceName.empty() || !IsValidComponentName(serviceName)) return false;
  // A missing or unreadable unit answers false rather than raising, and the start-up then chooses
  // desktop mode.
  std::ifstream unit(UnitPath(serviceName), std::ios::binary);
  if (!unit) return false;
  std::ostringstream text;
  text << unit.rdbuf();
  const std::string user = CurrentUserName();
  // A unit without User= yields "root", so only a root process matches it.
  return !user.empty() && EqualIgnoringAsciiCase(user, ConfiguredUser(text.str()));
}
