#pragma once
#include <string>

// The name of the user this process runs as (its effective user), or empty
// when the user database has none.
std::string CurrentUserName();

// The unit of `serviceName` exists and names the user this process runs as
// (root when it names none), letter case of a to z ignored. A name that
// cannot name a unit, an unreadable unit or an unknown user answer false.
bool RunsAsUnitUser(const std::string& serviceName);
