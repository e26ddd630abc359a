// Command-line reading.
#include "app/command_line.h"

#include <cstring>

namespace brimfell {

const char* CommandLineArguments(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
    if (!close) return commandLine;
    p = close + 1;
  } else {
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  return p;
}

int ServerEnabledFor(const char* arguments) { return std::strstr(arguments, "noserver") ? 0 : 1; }

std::string BuildCommandLine(int argc, char** argv) {
  // Quoting the path keeps a blank inside it from ending the first word: for "/opt/my app/b"
  // noserver, CommandLineArguments steps over the whole path, and ServerEnabledFor then searches
  // only what follows it.
  std::string line = "\"";
  line += argc > 0 ? argv[0] : "";
  line += "\"";
  for (int i = 1; i < argc; ++i) {
    line += " ";
    line += argv[i];
  }
  return line;
}

}  // namespace brimfell
