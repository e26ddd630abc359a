// What the server engine asks of the desktop shell. The engine relies on no
// result, only on each call having been carried out when it returns; calls
// from other threads wait for the user-interface thread.
#pragma once

#include <cstdint>

#include "ui/controls.h"

namespace brimfell {

using ui::DialogHandle;

// Numbers of the main window's controls that the engine writes.
constexpr int kAddressField = 216;
constexpr int kFolderField = 218;
constexpr int kStatusLine = 219;
constexpr int kPortField = 227;
constexpr int kConnectionList = 233;

// The window that hosts the engine; status texts go there.
void SetHostDialog(DialogHandle dialog);

void SetStatusText(const char* text);
void SetFieldText(DialogHandle dialog, int control, const char* text);
void LoadSettings();
void SaveSettings(DialogHandle dialog);
void MonitorSetupColumns(DialogHandle dialog);
void MonitorAddRow(DialogHandle dialog, int listenerSocket, int connectionSocket, uint32_t peerAddress,
                   uint16_t peerPort);
// direction: 1 received, 0 sent.
void MonitorSetBytes(DialogHandle dialog, int listenerSocket, int connectionSocket, int64_t total, int direction);
void MonitorRemoveRow(DialogHandle dialog, int listenerSocket, int connectionSocket);
void TrayIconRemove(DialogHandle dialog);

}  // namespace brimfell
