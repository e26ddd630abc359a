// The command lines that run without a window: `--mirror`, one mirror run
// with its texts on standard output, and the help and version texts.
#pragma once

#include "app/program_options.h"

namespace brimfell {

// Exit codes of the commands without a window.
constexpr int kExitFinished = 0;    // "Terminé" without an error; --help, --version.
constexpr int kExitCancelled = 1;   // "Annulé" (SIGINT or SIGTERM).
constexpr int kExitUnusable = 2;    // The command cannot run: a bad option, no folder, a bad address.
constexpr int kExitWithErrors = 3;  // "Terminé", with at least one "Erreur:" line.

// The usage, on standard output for --help, else on standard error.
void PrintUsage(bool toStandardError);
// "brimfell: <error>" and the usage on standard error; gives kExitUnusable.
int RefuseOptions(const ProgramOptions& options);
// "brimfell 1.6".
void PrintVersion();

// Runs the mirror run that options ask for (mode Mirror) and gives its exit
// code.
int RunHeadlessMirror(const ProgramOptions& options);

}  // namespace brimfell
