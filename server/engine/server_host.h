// What the server engine asks of the window that hosts it: the status line,
// the fields it fills at start-up, the connection monitor's rows and an error
// box. Every call may come from any thread and returns once carried out; the
// engine relies on no result.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

namespace brimfell {

// The status once the server listens.
constexpr const char* kServingStatus = "Brimfell correctement initialisé";

// The fields start-up fills in the window.
enum class ServerField { Address, Port, Folder };

class ServerHost {
public:
  virtual void SetStatusText(const char* text) = 0;
  virtual void ShowField(ServerField field, const char* text) = 0;
  virtual void MonitorSetupColumns() = 0;
  virtual void MonitorAddRow(int listenerSocket, int connectionSocket, const platform::IpAddress& peerAddress,
                             uint16_t peerPort) = 0;
  // direction: 1 received, 0 sent.
  virtual void MonitorSetBytes(int listenerSocket, int connectionSocket, int64_t total, int direction) = 0;
  virtual void MonitorRemoveRow(int listenerSocket, int connectionSocket) = 0;
  // An internal failure: a box captioned "Brimfel" with an error icon.
  virtual void ShowError(const char* text) = 0;

protected:
  ~ServerHost() = default;
};

}  // namespace brimfell
