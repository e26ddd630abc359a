// The command line and the switch that turns the server off.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace brimfell {
namespace {

// An unquoted path ends at its first space and a quoted one at its closing quote. A quote that
// never closes skips nothing: the whole line, quote included, comes back as the arguments.
TEST(CommandLine, ArgumentsFollowTheProgramPath) {
  const struct {
    const char* line;
    const char* arguments;
  } cases[] = {
      {"\"/opt/my apps/brimfell\"  -noserver", "-noserver"},
      {"/usr/bin/brimfell   a b", "a b"},
      {"brimfell", ""},
      {"\"/opt/unclosed -noserver", "\"/opt/unclosed -noserver"},
  };
  for (const auto& c : cases) EXPECT_STREQ(CommandLineArguments(c.line), c.arguments) << c.line;
}

// The word is matched case-sensitively as a plain substring, but only past the program path, so a
// folder named noserver does not switch the server off.
TEST(CommandLine, NoserverAnywhereInTheArgumentsDisablesTheServer) {
  const struct {
    const char* line;
    int enabled;
  } cases[] = {
      {"\"/bin/brimfell\" -noserver", 0}, {"\"/bin/brimfell\" /noserver", 0}, {"\"/bin/brimfell\" xnoserverx", 0},
      {"\"/bin/brimfell\" NOSERVER", 1},  {"\"/home/noserver/brimfell\"", 1}, {"\"/home/noserver/brimfell\" other", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerEnabledFor(CommandLineArguments(c.line)), c.enabled) << c.line;
}

TEST(CommandLine, BuildsAQuotedProgramPath) {
  char program[] = "/opt/my apps/brimfell";
  char argument[] = "noserver";
  char* argv[] = {program, argument};
  std::string line = BuildCommandLine(2, argv);
  // The quotes keep the space in the path from ending it early, at /opt/my.
  EXPECT_EQ(line, "\"/opt/my apps/brimfell\" noserver");
  EXPECT_EQ(ServerEnabledFor(CommandLineArguments(line.c_str())), 0);
}

}  // namespace
}  // namespace brimfell
