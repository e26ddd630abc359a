// Which of the toolkit's platforms the window starts on: the desktop's, or
// the offscreen one where there is no screen to draw on, either because no
// display is named or because the one named cannot be reached (an ended
// desktop, an ssh session's forwarding gone). Without a screen the program
// serves as usual and its texts go to standard error.
#pragma once

#include <QtGlobal>
#include <string>
#include <vector>

namespace brimfell {

class PlatformChoice {
public:
  // Before the application object: names the platforms to try in turn,
  // unless the user named one, and holds the toolkit's messages of its start.
  PlatformChoice();
  ~PlatformChoice();
  // Once the application object is made: one line when the display could not
  // be reached (instead of the toolkit's own), else the held messages as they came.
  void Started();

private:
  static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& message);

  bool fallback_ = false;  // Whether the offscreen platform was put last in the list.
  std::vector<std::string> held_;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace brimfell
