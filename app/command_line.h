// The command line: the arguments after the program's own path, and the one
// switch that turns the server off.
#pragma once

#include <string>

namespace brimfell {

// The command line less its first word (the program path): a quoted first
// word ends at the next quote, any other at the first blank; the blanks after
// it are skipped. A quoted first word without a closing quote leaves the
// whole line.
const char* CommandLineArguments(const char* commandLine);
// 0 when the arguments hold "noserver" anywhere (case counts), else 1.
int ServerEnabledFor(const char* arguments);
// The command line of this process, the program path quoted.
std::string BuildCommandLine(int argc, char** argv);

}  // namespace brimfell
