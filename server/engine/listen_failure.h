// Why the listener cannot be opened, told on standard error once for each
// change of cause: the status line alone says nothing a user can act on.
#pragma once

#include <string>

#include "platform/sockets.h"

namespace brimfell {

// The line for a cause, in French, naming the port (and for a refused port
// the command that gives the program the right to it).
std::string ListenFailureText(platform::SocketError cause, int port, const std::string& program);

// Start-up's memory of the last cause told; one per retry loop.
class ListenFailureReport {
public:
  // Writes the cause's line when it differs from the last one written.
  void Note(platform::SocketError cause, int port);

private:
  bool told_ = false;
  platform::SocketError last_ = platform::SocketError::None;
  int lastPort_ = 0;
};

}  // namespace brimfell
