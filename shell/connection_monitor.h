// The connection monitor: one row per open connection in the main window's
// list, found again by its key, with the live byte counts.
#pragma once

#include <cstdint>

#include "platform/ip_address.h"
#include "toolkit/controls.h"

namespace brimfell {

// Listener socket in the high half, connection socket in the low half.
uint32_t MonitorRowKey(int listenerSocket, int connectionSocket);
int MonitorFindRow(ui::DialogHandle dialog, int listenerSocket, int connectionSocket);

// The list's operations, each on the main window's connection list.
void MonitorSetupColumns(ui::DialogHandle dialog);
// The address as IPv4 or IPv6 text (an IPv4-mapped peer as plain IPv4).
void MonitorAddRow(ui::DialogHandle dialog, int listenerSocket, int connectionSocket,
                   const platform::IpAddress& peerAddress, uint16_t peerPort);
// direction: 1 received, 0 sent.
void MonitorSetBytes(ui::DialogHandle dialog, int listenerSocket, int connectionSocket, int64_t total, int direction);
void MonitorRemoveRow(ui::DialogHandle dialog, int listenerSocket, int connectionSocket);
// The text of a byte count: "%d ", "%d.%02d Ko" or "%d.%02d Mo".
void FormatMonitorCount(int64_t count, char* out, int capacity);

}  // namespace brimfell
