#pragma once
#include <string>
#include <vector>

// Text that reaches us from the system, as UTF-8 bytes. Windows hands main()
// its arguments in the ANSI code page and a console reads in the OEM code
// page, both of which lose most of Unicode; there the wide-character calls
// are used and converted, elsewhere the bytes are taken as they come.

std::vector<std::string> CommandLineArguments(int argc, char** argv);  // without the program name

// Makes a console show UTF-8 bodies as text; nothing to do elsewhere.
void PrepareConsoleOutput();

// One line of input without its line end; false at the end of input.
bool ReadInputLine(std::string& line);
