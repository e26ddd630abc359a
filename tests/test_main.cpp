// Test entry: the toolkit on its offscreen platform and the user-interface
// thread set up, as the program has them, before any test runs.
#include <gtest/gtest.h>
#include <QApplication>
#include <csignal>
#include <cstdlib>

#include "platform/ui_thread.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A system bus of nobody's: the engine the tests start, and the real
  // program they run, find no Avahi daemon and announce nothing on the
  // machine's network. The announcement's own test gives a bus of its own.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/brimfell-tests/system_bus_socket", 1);
  std::signal(SIGPIPE, SIG_IGN);
  QApplication application(argc, argv);
  platform::InitUiThread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
