// The connection monitor over the list-view services. Between a find and the
// update that follows, the row keeps its index: rows are added only at the
// end and removed only by the worker, the one caller of both.
#include "shell/connection_monitor.h"

#include <cstdio>

#include "shell/control_ids.h"
#include "platform/sockets.h"
#include "platform/ui_thread.h"

namespace brimfell {

namespace {

struct Column {
  const char* title;
  int width;  // Pixels.
};
constexpr Column kColumns[] = {
    {"N\u00B0", 50}, {"IP in", 100}, {"Port in", 50}, {"IN", 70}, {"OUT", 70},
};
constexpr int kReceivedColumn = 3;
constexpr int kSentColumn = 4;

constexpr int64_t kKilo = 1024;
constexpr int64_t kMega = 1048576;

}  // namespace

uint32_t MonitorRowKey(int listenerSocket, int connectionSocket) {
  return (static_cast<uint32_t>(listenerSocket & 0xFFFF) << 16) | static_cast<uint32_t>(connectionSocket & 0xFFFF);
}

void FormatMonitorCount(int64_t count, char* out, int capacity) {
  if (count < kKilo) {
    std::snprintf(out, capacity, "%lld ", static_cast<long long>(count));
  } else if (count < kMega) {
    std::snprintf(out, capacity, "%lld.%02lld Ko", static_cast<long long>(count / kKilo),
                  static_cast<long long>((count % kKilo) * 100 / kKilo));
  } else {
    std::snprintf(out, capacity, "%lld.%02lld Mo", static_cast<long long>(count / kMega),
                  static_cast<long long>((count % kMega) * 100 / kMega));
  }
}

void MonitorSetupColumns(ui::DialogHandle dialog) {
  platform::RunOnUiThread([&] {
    int index = 0;
    for (const Column& c : kColumns) ui::ListViewInsertColumn(dialog, kConnectionList, index++, c.title, c.width);
    ui::ListViewSetFullRowSelect(dialog, kConnectionList);
  });
}

int MonitorFindRow(ui::DialogHandle dialog, int listenerSocket, int connectionSocket) {
  return ui::ListViewFindItemByParam(dialog, kConnectionList, -1, MonitorRowKey(listenerSocket, connectionSocket));
}

void MonitorAddRow(ui::DialogHandle dialog, int listenerSocket, int connectionSocket, uint32_t peerAddress,
                   uint16_t peerPort) {
  char number[32], address[32], port[16];
  std::snprintf(number, sizeof number, "%3d-%3d", listenerSocket, connectionSocket);
  platform::FormatIpv4(peerAddress, address, sizeof address);
  std::snprintf(port, sizeof port, "%d", peerPort);
  int row = ui::ListViewGetItemCount(dialog, kConnectionList);
  row = ui::ListViewInsertItem(dialog, kConnectionList, row, number, MonitorRowKey(listenerSocket, connectionSocket));
  ui::ListViewSetItemText(dialog, kConnectionList, row, 1, address);
  ui::ListViewSetItemText(dialog, kConnectionList, row, 2, port);
}

void MonitorSetBytes(ui::DialogHandle dialog, int listenerSocket, int connectionSocket, int64_t total, int direction) {
  char text[32];
  FormatMonitorCount(total, text, sizeof text);
  int row = MonitorFindRow(dialog, listenerSocket, connectionSocket);
  if (row >= 0) ui::ListViewSetItemText(dialog, kConnectionList, row, direction == 1 ? kReceivedColumn : kSentColumn, text);
}

void MonitorRemoveRow(ui::DialogHandle dialog, int listenerSocket, int connectionSocket) {
  ui::ListViewDeleteItem(dialog, kConnectionList, MonitorFindRow(dialog, listenerSocket, connectionSocket));
}

}  // namespace brimfell
