// The engine's host over a window of template 201: its status line, fields and
// connection list, error boxes, and the window as the sockets' message target.
#pragma once

#include "server/server_host.h"
#include "toolkit/dialog.h"

namespace brimfell {

class ServerWindow : public ServerHost {
public:
  explicit ServerWindow(ui::Dialog* window) : window_(window) {}

  void SetStatusText(const char* text) override;
  void ShowField(ServerField field, const char* text) override;
  void MonitorSetupColumns() override;
  void MonitorAddRow(int listenerSocket, int connectionSocket, uint32_t peerAddress, uint16_t peerPort) override;
  void MonitorSetBytes(int listenerSocket, int connectionSocket, int64_t total, int direction) override;
  void MonitorRemoveRow(int listenerSocket, int connectionSocket) override;
  void ShowError(const char* text) override;
  platform::MessageTarget* SocketTarget() override { return window_; }

private:
  ui::Dialog* window_;  // Not owned; the window owns this host.
};

}  // namespace brimfell
