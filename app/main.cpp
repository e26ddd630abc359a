// Process entry: the command line, the toolkit, and the main window for the
// whole life of the process.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/headless_mirror.h"
#include "app/platform_choice.h"
#include "app/program_options.h"
#include "app/qt_translation.h"
#include "platform/ui_thread.h"
#include "server/engine/server_state.h"
#include "shell/main_dialog.h"
#include "shell/single_instance.h"

namespace {

// The user-interface thread also accepts the connections, and wakes for
// them under load: the toolkit's own event dispatcher costs less per wake-up
// than GLib's, which it would otherwise run on (16 connections at a time:
// about 4 % less CPU per request). Nothing here needs a GLib loop: the
// dialogs and the tray icon are the toolkit's own.
void ChooseLightEventDispatcher() { setenv("QT_NO_GLIB", "1", 0); }

}  // namespace

int main(int argc, char** argv) {
  brimfell::ProgramOptions options = brimfell::ParseProgramOptions(argc, argv);
  switch (options.mode) {
    case brimfell::ProgramMode::Unusable: return brimfell::RefuseOptions(options);
    case brimfell::ProgramMode::Help: brimfell::PrintUsage(false); return brimfell::kExitFinished;
    case brimfell::ProgramMode::Version: brimfell::PrintVersion(); return brimfell::kExitFinished;
    case brimfell::ProgramMode::Mirror:
    case brimfell::ProgramMode::Window: break;
  }
  if (options.port != 0) {
    brimfell::listenPort = options.port;
    brimfell::portFromCommandLine = true;
  }
  for (const char* address : options.bind) brimfell::bindFromCommandLine.push_back(address);
  if (options.accessLog) brimfell::accessLogFromCommandLine = options.accessLog;
  if (options.folder && options.mode == brimfell::ProgramMode::Window) {
    brimfell::folderFromCommandLine = brimfell::AbsoluteFolder(options.folder);
  }
  // A run without a window needs neither the toolkit nor the server.
  if (options.mode == brimfell::ProgramMode::Mirror) return brimfell::RunHeadlessMirror(options);
  std::string commandLine = brimfell::BuildCommandLine(argc, argv);
  brimfell::serverEnabled = brimfell::ServerEnabledFor(brimfell::CommandLineArguments(commandLine.c_str()));
  // Without a screen, or with one that cannot be reached, the server still serves.
  brimfell::PlatformChoice platformChoice;
  ChooseLightEventDispatcher();
  QApplication application(argc, argv);
  platformChoice.Started();
  brimfell::InstallQtFrenchTexts(application);
  application.setQuitOnLastWindowClosed(false);
  // A second start would put a second icon beside the first, fighting for
  // the port: it brings the first one's window up instead.
  brimfell::SingleInstance instance;
  if (!instance.IsFirst()) {
    if (!instance.AskFirstToShow()) {
      std::fprintf(stderr, "Brimfell tourne déjà mais ne répond pas.\n");
      return 1;
    }
    std::fprintf(stderr, "Brimfell tourne déjà : sa fenêtre est affichée.\n");
    return 0;
  }
  platform::InitUiThread();
  brimfell::MainDialog dialog;
  instance.OnShowRequest([&dialog] { dialog.BringUp(); });
  dialog.RunModal();
  return 0;
}
