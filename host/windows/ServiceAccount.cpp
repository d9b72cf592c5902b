/*
 * Checks whether this process runs as the account configured for a service. It reads the account
 * from the service manager and compares it with the current user name, ignoring case for letters a
 * to z only.
 */
#include "host/windows/ServiceAccount.h"

#include <windows.h>

#include <vector>

namespace {

// Shifts only a to z down by 32 to upper case; every other byte is left unchanged.
char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The first call only learns the buffer size it needs. A size of 0, or a failing second call,
// gives an empty name.
std::string ConfiguredAccount(SC_HANDLE service) {
  DWORD needed = 0;
  QueryServiceConfigA(service, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<char> buffer(needed, 0);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  if (!QueryServiceConfigA(service, config, needed, &needed)) return {};
  std::string account = config->lpServiceStartName != nullptr ? config->lpServiceStartName : "";
  // LocalSystem is mapped to "SYSTEM" so it can match the name GetUserNameA gives for that
  // account.
  return SameAccountName(account, "LocalSystem") ? "SYSTEM" : account;
}

std::string CurrentUserName() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return {};
  return std::string(name);
}

}  // namespace

bool SameAccountName(const std::string& a, const std::string& b) {
  // Names of different lengths never match, so the loop below can index both strings safely.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool RunsAsConfiguredAccount(const std::string& name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS);
  if (service == nullptr) {
    CloseServiceHandle(manager);
    return false;
  }
  const std::string account = ConfiguredAccount(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return SameAccountName(CurrentUserName(), account);
}
