#pragma once
#include <string>

// Writes an error line to standard error. When standard error is the journal
// (systemd sets $JOURNAL_STREAM to its device and inode), the line carries
// the "<3>" prefix that gives it error priority there.
void WriteErrorLine(const std::string& text);
bool StandardErrorIsJournal();
