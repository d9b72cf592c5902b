#pragma once
#include <string_view>

#include "tools/chat/ChatArgs.h"

// The synopsis lines of a mode, printed under an argument error.
std::string_view UsageOf(TChatMode mode);
// The full --help text of a mode.
std::string_view HelpOf(TChatMode mode);
