// The program's options, in any order: what the command line asks for, or
// the one line that says what is wrong with it.
#pragma once

#include <string>
#include <vector>

namespace brimfell {

enum class ProgramMode {
  Window,    // The main window, with or without the server.
  Mirror,    // --mirror: one mirror run without a window.
  Help,      // --help or -h.
  Version,   // --version.
  Unusable,  // A bad option: error says which.
};

struct ProgramOptions {
  ProgramMode mode = ProgramMode::Window;
  const char* address = nullptr;    // --mirror's ADDRESS; null for the default one.
  const char* folder = nullptr;     // --folder DIR for this run; null for the stored folder.
  int port = 0;                     // --port N; 0 when not given.
  std::vector<const char*> bind;    // Each --bind ADDRESS, checked, in order.
  const char* accessLog = nullptr;  // --access-log FILE ("-": standard output); null when not given.
  bool noserver = false;            // An argument holding "noserver".
  std::string error;                // For Unusable: "option inconnue : --frobnicate" and the like.
};

constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

// Reads argv[1..argc-1]. Options: --mirror [ADDRESS] (the address is the
// next argument unless it starts with "-"), --folder DIR (the folder to
// serve, or with --mirror the one to mirror into), --port N, --bind ADDRESS
// (repeatable, not with --mirror), --access-log FILE (not with --mirror), --help or -h, --version, and any argument
// that holds "noserver". Each may be given once; --help, then --version, win over the rest of a line that is otherwise
// right.
ProgramOptions ParseProgramOptions(int argc, char** argv);

// folder as an absolute path: a relative one is taken from the current
// folder, without resolving links or asking whether it exists.
std::string AbsoluteFolder(const char* folder);

}  // namespace brimfell
