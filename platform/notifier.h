// Seam between the socket calls and the readiness backend that turns kernel
// readiness into socket messages on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

namespace platform::notifier {

bool Start();
void Stop();
bool Running();

bool Select(Socket socket, MessageTarget* target, unsigned message, uint32_t events);
// Enables one event code again (after accept, recv, or a send that would block).
void Reenable(Socket socket, uint32_t eventCode);
// Drops the socket's registration; called just before the socket is closed.
void Forget(Socket socket);

}  // namespace platform::notifier
