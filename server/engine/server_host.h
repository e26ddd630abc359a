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

// One change of the connection monitor, whose rows are the open connections,
// each known by its listener's and its own socket values: a row added, a
// row's byte counts, or a row removed. A count below 0 leaves its column as
// it is (for a new row: empty).
struct MonitorChange {
  enum class Kind : uint8_t {
    None,  // Taken back: nothing to do.
    Add,
    Counts,
    Remove,
  };
  Kind kind = Kind::None;
  int listenerSocket = -1;
  int connectionSocket = -1;
  platform::IpAddress peerAddress;  // Add.
  uint16_t peerPort = 0;            // Add, in host order.
  int64_t received = -1;            // Add and Counts: the totals so far.
  int64_t sent = -1;
};

class ServerHost {
public:
  virtual void SetStatusText(const char* text) = 0;
  virtual void ShowField(ServerField field, const char* text) = 0;
  virtual void MonitorSetupColumns() = 0;
  // The changes in their order, in one step no other change comes between.
  virtual void MonitorApply(const MonitorChange* changes, int count) = 0;
  // An internal failure: a box captioned "Brimfel" with an error icon.
  virtual void ShowError(const char* text) = 0;

protected:
  ~ServerHost() = default;
};

}  // namespace brimfell
