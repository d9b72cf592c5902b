#pragma once
#include <string>

// The service `name` is installed and its configured account ("LocalSystem"
// read as "SYSTEM") is the user this process runs as, letters a to z taken
// without case. Any failure answers false.
bool RunsAsConfiguredAccount(const std::string& name);

// Compares two account names with a to z and A to Z taken as equal.
bool SameAccountName(const std::string& a, const std::string& b);
