// The options in any order, and the one line that names a bad one.
#include "app/program_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace brimfell {
namespace {

// Runs ParseProgramOptions on argument lists and checks the mode, the values and the French error
// text. Parse puts a program name in front of the arguments, then moves the texts the options
// point to into static strings, because args is destroyed on return. Null texts become "(none)",
// so they can be compared like the others. The statics are shared by all calls: the pointers in
// one result hold only until the next Parse, so a test must finish with one result before asking
// for another.
ProgramOptions Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char program[] = "brimfell";
  argv.push_back(program);
  for (std::string& a : args) argv.push_back(a.data());
  ProgramOptions options = ParseProgramOptions(static_cast<int>(argv.size()), argv.data());
  // The texts point into args: copy them out before args goes.
  static std::string address, folder, accessLog;
  static std::vector<std::string> bind;
  address = options.address ? options.address : "(none)";
  folder = options.folder ? options.folder : "(none)";
  accessLog = options.accessLog ? options.accessLog : "(none)";
  bind.assign(options.bind.begin(), options.bind.end());
  options.address = address.c_str();
  options.folder = folder.c_str();
  options.accessLog = accessLog.c_str();
  // Pointers are taken only once the vector is filled, since assigning to it may move its strings.
  for (size_t i = 0; i < bind.size(); ++i) options.bind[i] = bind[i].c_str();
  return options;
}

TEST(ProgramOptions, GoodLinesInAnyOrder) {
  struct Case {
    std::vector<std::string> args;
    ProgramMode mode;
    std::string address, folder;
    // Zero when --port is not given; the accepted range starts at 1.
    int port;
    bool noserver;
  } cases[] = {
      {{}, ProgramMode::Window, "(none)", "(none)", 0, false},
      {{"noserver"}, ProgramMode::Window, "(none)", "(none)", 0, true},
      {{"-noserver"}, ProgramMode::Window, "(none)", "(none)", 0, true},
      {{"--port", "8080"}, ProgramMode::Window, "(none)", "(none)", 8080, false},
      {{"noserver", "--port", "65535"}, ProgramMode::Window, "(none)", "(none)", 65535, true},
      {{"--port", "1", "noserver"}, ProgramMode::Window, "(none)", "(none)", 1, true},
      {{"--folder", "/srv"}, ProgramMode::Window, "(none)", "/srv", 0, false},
      {{"--port", "8080", "--folder", "srv", "noserver"}, ProgramMode::Window, "(none)", "srv", 8080, true},
      {{"--mirror"}, ProgramMode::Mirror, "(none)", "(none)", 0, false},
      {{"--mirror", "http://h/l", "--folder", "/srv"}, ProgramMode::Mirror, "http://h/l", "/srv", 0, false},
      {{"--folder", "/srv", "--mirror", "http://h/l"}, ProgramMode::Mirror, "http://h/l", "/srv", 0, false},
      {{"--folder", "/srv", "--mirror"}, ProgramMode::Mirror, "(none)", "/srv", 0, false},
      {{"--mirror", "--folder", "/srv"}, ProgramMode::Mirror, "(none)", "/srv", 0, false},
      {{"--port", "81", "--mirror", "http://h/l"}, ProgramMode::Mirror, "http://h/l", "(none)", 81, false},
      {{"--mirror", "http://h/noserver"}, ProgramMode::Mirror, "http://h/noserver", "(none)", 0, false},
      {{"--version"}, ProgramMode::Version, "(none)", "(none)", 0, false},
      {{"--mirror", "--version"}, ProgramMode::Version, "(none)", "(none)", 0, false},
      {{"--help"}, ProgramMode::Help, "(none)", "(none)", 0, false},
      {{"--version", "-h"}, ProgramMode::Help, "(none)", "(none)", 0, false},
      {{"--mirror", "http://h/l", "--help"}, ProgramMode::Help, "http://h/l", "(none)", 0, false},
  };
  for (const Case& c : cases) {
    ProgramOptions o = Parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(o.mode, c.mode) << o.error;
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.address, c.address);
    EXPECT_EQ(o.folder, c.folder);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.noserver, c.noserver);
  }
}

// One bad argument makes the whole line unusable, even beside --version. Two spellings of an
// option count as a repeat, so --help -h is reported under -h. In --folder --mirror the second
// option is not taken as a value, whereas -1 after --port is, and then fails the range check.
TEST(ProgramOptions, EachBadLineIsNamedInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--frobnicate"}, "option inconnue : --frobnicate"},
      {{"--mirror", "http://h/l", "extra"}, "option inconnue : extra"},
      {{"--version", "--frobnicate"}, "option inconnue : --frobnicate"},
      {{"--mirror", "--mirror"}, "option donnée deux fois : --mirror"},
      {{"--mirror", "--folder", "/a", "--folder", "/b"}, "option donnée deux fois : --folder"},
      {{"--port", "80", "--port", "81"}, "option donnée deux fois : --port"},
      {{"--help", "-h"}, "option donnée deux fois : -h"},
      {{"noserver", "noserver"}, "option donnée deux fois : noserver"},
      {{"--mirror", "--folder"}, "valeur manquante après --folder"},
      {{"--folder", "--mirror"}, "valeur manquante après --folder"},
      {{"--port"}, "valeur manquante après --port"},
      {{"--port", "0"}, "--port attend un nombre de 1 à 65535 : 0"},
      {{"--port", "65536"}, "--port attend un nombre de 1 à 65535 : 65536"},
      {{"--port", "-1"}, "--port attend un nombre de 1 à 65535 : -1"},
      {{"--port", "80a"}, "--port attend un nombre de 1 à 65535 : 80a"},
      {{"--port", "99999999999999999999"}, "--port attend un nombre de 1 à 65535 : 99999999999999999999"},
  };
  for (const Case& c : cases) {
    ProgramOptions o = Parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(o.mode, ProgramMode::Unusable);
    // The message quotes the argument as typed, even 99999999999999999999, which fits no 64-bit
    // integer.
    EXPECT_EQ(o.error, c.error);
  }
}

TEST(ProgramOptions, BindAddressesAndTheAccessLog) {
  // Unlike the other options, --bind may be repeated, and its order is kept. The zone after % has
  // to name an existing interface, so this line relies on lo being present.
  ProgramOptions o = Parse({"--bind", "192.168.1.20", "--access-log", "-", "--bind", "fe80::1%lo", "--bind", "::1"});
  EXPECT_EQ(o.mode, ProgramMode::Window) << o.error;
  ASSERT_EQ(o.bind.size(), 3u);
  EXPECT_STREQ(o.bind[0], "192.168.1.20");
  EXPECT_STREQ(o.bind[1], "fe80::1%lo");
  EXPECT_STREQ(o.bind[2], "::1");
  EXPECT_STREQ(o.accessLog, "-");
  // This call refills the statics in Parse, so the texts of o must not be read after it.
  EXPECT_STREQ(Parse({}).accessLog, "(none)");
  // The conflict with --mirror is found whether the other option follows it, as --bind does here,
  // or precedes it, as --access-log does.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"--bind", "192.168.1"}, "--bind attend une adresse IPv4 ou IPv6 (fe80::…%INTERFACE) : 192.168.1"},
      {{"--bind", "fe80::1%no-such-interface"},
       "--bind attend une adresse IPv4 ou IPv6 (fe80::…%INTERFACE) : fe80::1%no-such-interface"},
      {{"--bind"}, "valeur manquante après --bind"},
      {{"--access-log", "a", "--access-log", "b"}, "option donnée deux fois : --access-log"},
      {{"--access-log", "--bind", "::1"}, "valeur manquante après --access-log"},
      {{"--mirror", "--bind", "::1"}, "--bind ne va pas avec --mirror"},
      {{"--access-log", "log", "--mirror"}, "--access-log ne va pas avec --mirror"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramOptions b = Parse(c.args);
    EXPECT_EQ(b.mode, ProgramMode::Unusable);
    EXPECT_EQ(b.error, c.error);
  }
}

TEST(ProgramOptions, AFolderIsMadeAbsoluteFromTheCurrentFolder) {
  // Given a null buffer, getcwd allocates the result itself, so it is copied and then released
  // with free.
  char* current = ::getcwd(nullptr, 0);
  ASSERT_NE(current, nullptr);
  std::string here = current;
  std::free(current);
  EXPECT_EQ(AbsoluteFolder("/srv/share"), "/srv/share");
  // In the root folder the current path is already a slash; dropping it avoids expecting
  // //share/a.
  EXPECT_EQ(AbsoluteFolder("share/a"), (here == "/" ? "" : here) + "/share/a");
}

}  // namespace
}  // namespace brimfell
