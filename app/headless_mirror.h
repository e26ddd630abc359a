// The command lines that run without a window: `--mirror [ADDRESS] [--folder
// DIR]`, one mirror run with its texts on standard output, and `--help`.
#pragma once

namespace brimfell {

// True when the first argument is --mirror, --help or -h.
bool IsHeadlessCommand(int argc, char** argv);

// Carries the command out and gives the exit code: 0 after "Terminé", 1
// after "Annulé" (SIGINT or SIGTERM), 2 for a command that cannot run (no
// folder, an address that is not http(s), a bad option). --help gives 0.
int RunHeadlessCommand(int argc, char** argv);

}  // namespace brimfell
