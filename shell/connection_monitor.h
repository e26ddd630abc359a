// The connection monitor: one row per open connection in the main window's
// list, found again by its key, with the live byte counts.
#pragma once

#include <cstdint>

#include "platform/ip_address.h"
#include "server/engine/server_host.h"
#include "toolkit/controls.h"

namespace brimfell {

// Listener socket in the high half, connection socket in the low half.
uint32_t MonitorRowKey(int listenerSocket, int connectionSocket);
int MonitorFindRow(ui::DialogHandle dialog, int listenerSocket, int connectionSocket);

// The list's operations, each on the main window's connection list.
void MonitorSetupColumns(ui::DialogHandle dialog);
// The changes in their order, in one step of the list: every text is made
// first, then the list takes them all under one lock. A new row shows its
// sockets, its peer's address as IPv4 or IPv6 text (an IPv4-mapped peer as
// plain IPv4) and port, and the counts it was given.
void MonitorApply(ui::DialogHandle dialog, const MonitorChange* changes, int count);
// The text of a byte count: "%d ", "%d.%02d Ko" or "%d.%02d Mo".
void FormatMonitorCount(int64_t count, char* out, int capacity);

}  // namespace brimfell
