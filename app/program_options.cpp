// Reading the options.
#include "app/program_options.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/ip_address.h"

namespace brimfell {

namespace {

bool Is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// A value that starts with "--" is the next option: the value was left out.
bool IsValue(const char* argument) { return argument && std::strncmp(argument, "--", 2) != 0; }

// A decimal port number in range, or 0.
int ParsePort(const char* text) {
  // Zero doubles as the failure result, so empty text, a sign, a blank or "0" itself are all
  // refused, while leading zeros pass: "0080" gives 80.
  int port = 0;
  if (!*text) return 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    port = port * 10 + (*p - '0');
    // Checked after each digit, so a long number cannot overflow: the largest value ever computed
    // is 65535 * 10 + 9 = 655359.
    if (port > kHighestPort) return 0;
  }
  return port >= kLowestPort ? port : 0;
}

// Single use: index_ stands on the last argument consumed, and an option that takes a value moves
// it on, so the loop in Read never sees that value as an option.
class Reader {
public:
  Reader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  ProgramOptions Read() {
    // Reading stops at the first error, so that is the one reported.
    for (index_ = 1; index_ < argc_ && options_.error.empty(); ++index_) ReadOne(argv_[index_]);
    // A mirror run serves nothing: these would mean nothing there.
    if (options_.error.empty() && mirror_ && !options_.bind.empty()) options_.error = "--bind ne va pas avec --mirror";
    if (options_.error.empty() && mirror_ && options_.accessLog)
      options_.error = "--access-log ne va pas avec --mirror";
    // The order sets the precedence: an error beats --help, and with no branch taken the mode
    // stays Window.
    if (!options_.error.empty()) options_.mode = ProgramMode::Unusable;
    else if (help_) options_.mode = ProgramMode::Help;
    else if (version_) options_.mode = ProgramMode::Version;
    else if (mirror_) options_.mode = ProgramMode::Mirror;
    return options_;
  }

private:
  void ReadOne(const char* argument) {
    if (Is(argument, "--help") || Is(argument, "-h")) {
      Once(&help_, argument);
    } else if (Is(argument, "--version")) {
      Once(&version_, argument);
    } else if (Is(argument, "--mirror")) {
      if (!Once(&mirror_, argument)) return;
      const char* next = Next();
      // Stricter than IsValue, which refuses only "--": a lone "-" is no address here, yet passes
      // as the value of --access-log.
      if (next && next[0] != '-') {
        options_.address = next;
        ++index_;
      }
    } else if (Is(argument, "--folder")) {
      // Once runs first, so a repeated option is reported as such and its value is left unread.
      if (!Once(&folderGiven_, argument) || !TakeValue(argument, &options_.folder)) return;
    } else if (Is(argument, "--port")) {
      const char* value = nullptr;
      if (!Once(&portGiven_, argument) || !TakeValue(argument, &value)) return;
      options_.port = ParsePort(value);
      if (options_.port == 0) options_.error = std::string("--port attend un nombre de 1 à 65535 : ") + value;
    } else if (Is(argument, "--bind")) {
      const char* value = nullptr;
      if (!TakeValue(argument, &value)) return;
      // Parsed only as a check; the list keeps the argument's own text.
      platform::IpAddress address;
      if (!platform::ParseIpAddress(value, &address)) {
        options_.error = std::string("--bind attend une adresse IPv4 ou IPv6 (fe80::…%INTERFACE) : ") + value;
        return;
      }
      options_.bind.push_back(value);
    } else if (Is(argument, "--access-log")) {
      if (!Once(&accessLogGiven_, argument) || !TakeValue(argument, &options_.accessLog)) return;
    } else if (std::strstr(argument, "noserver")) {
      Once(&options_.noserver, "noserver");
    } else {
      options_.error = std::string("option inconnue : ") + argument;
    }
  }

  // False, after the error, for an option seen before.
  bool Once(bool* seen, const char* option) {
    if (*seen) {
      options_.error = std::string("option donnée deux fois : ") + option;
      return false;
    }
    *seen = true;
    return true;
  }

  bool TakeValue(const char* option, const char** value) {
    const char* next = Next();
    if (!IsValue(next)) {
      options_.error = std::string("valeur manquante après ") + option;
      return false;
    }
    *value = next;
    ++index_;
    return true;
  }

  const char* Next() const { return index_ + 1 < argc_ ? argv_[index_ + 1] : nullptr; }

  int argc_;
  char** argv_;
  int index_ = 1;
  ProgramOptions options_;
  bool help_ = false, version_ = false, mirror_ = false, folderGiven_ = false, portGiven_ = false,
       accessLogGiven_ = false;
};

}  // namespace

// The result's address, folder, bind and accessLog point into argv, which must outlive it.
ProgramOptions ParseProgramOptions(int argc, char** argv) { return Reader(argc, argv).Read(); }

std::string AbsoluteFolder(const char* folder) {
  if (folder[0] == '/') return folder;
  // Given a null buffer, getcwd allocates one of the right size, hence the free below.
  char* current = ::getcwd(nullptr, 0);
  // With no readable current folder the path stays relative.
  if (!current) return folder;
  std::string absolute = current;
  std::free(current);
  // Only the root already ends in a slash: "/" and "srv" give "/srv", "/home" and "srv" give
  // "/home/srv".
  if (absolute.back() != '/') absolute += '/';
  return absolute + folder;
}

}  // namespace brimfell
