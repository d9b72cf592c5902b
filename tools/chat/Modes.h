#pragma once
#include "tools/chat/ChatArgs.h"

// The process exit statuses; --help lists them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitConnectionFailed = 1;  // unreachable, or lost before the work was done
inline constexpr int kExitUsage = 2;
inline constexpr int kExitTimedOut = 3;  // listen: --timeout ran out before --count messages

int RunInteractive(const TChatArgs& args);
int RunSend(const TChatArgs& args);
int RunListen(const TChatArgs& args);
