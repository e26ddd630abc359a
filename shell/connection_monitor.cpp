// The connection monitor over the list-view services. A row is added,
// counted into and removed by its key in one step of the list's store, in
// constant time and whichever thread calls: no index goes from one call to
// the next. MonitorFindRow's index is for readers that know no other thread
// is adding or removing rows meanwhile.
#include "shell/connection_monitor.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/sockets.h"
#include "platform/ui_thread.h"
#include "shell/control_ids.h"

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
constexpr int kLongestDecimal = 20;  // Digits of the largest 64-bit count.

// What "%*d" (fill ' ') or "%0*d" (fill '0') writes for a value that is not
// negative; gives the end. The counts change at every send: this costs a
// fraction of a formatted print.
char* PutDecimal(char* out, int64_t value, int width = 0, char fill = ' ') {
  char digits[kLongestDecimal];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int pad = width - n; pad > 0; --pad) *out++ = fill;
  while (n > 0) *out++ = digits[--n];
  return out;
}

// "%d.%02d" and the unit, for whole units and hundredths.
void PutScaled(int64_t count, int64_t unit, const char* suffix, char* out) {
  out = PutDecimal(out, count / unit);
  *out++ = '.';
  out = PutDecimal(out, (count % unit) * 100 / unit, 2, '0');
  while ((*out++ = *suffix++)) {
  }
}

}  // namespace

uint32_t MonitorRowKey(int listenerSocket, int connectionSocket) {
  return (static_cast<uint32_t>(listenerSocket & 0xFFFF) << 16) | static_cast<uint32_t>(connectionSocket & 0xFFFF);
}

void FormatMonitorCount(int64_t count, char* out, int capacity) {
  // Room for the longest text, "<20 digits>.99 Mo"; else (and for a count
  // that cannot be negative but is) the general formatting below.
  constexpr int kLongestText = kLongestDecimal + 7;
  if (count >= 0 && capacity > kLongestText) {
    if (count < kKilo) {
      char* end = PutDecimal(out, count);
      end[0] = ' ';
      end[1] = '\0';
    } else {
      PutScaled(count, count < kMega ? kKilo : kMega, count < kMega ? " Ko" : " Mo", out);
    }
    return;
  }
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

// "%3d-%3d" of the two sockets.
void FormatRowNumber(int listenerSocket, int connectionSocket, char* out, int capacity) {
  if (listenerSocket < 0 || connectionSocket < 0) {
    std::snprintf(out, capacity, "%3d-%3d", listenerSocket, connectionSocket);
    return;
  }
  char* end = PutDecimal(out, listenerSocket, 3);
  *end++ = '-';
  *PutDecimal(end, connectionSocket, 3) = '\0';
}

// The texts of one change, made before the list is touched.
struct ChangeTexts {
  char number[2 * kLongestDecimal + 2];
  char address[platform::kMaxAddressText];
  char port[8];
  char received[32];
  char sent[32];
  const char* columns[5];
};

// A row per connection is added, counted into and removed hundreds of times a
// second: each change is one step of the list (appended at the end, or found
// by its key and changed or removed at once), and a batch is one lock.
void MonitorApply(ui::DialogHandle dialog, const MonitorChange* changes, int count) {
  // Written before read, change by change: not cleared first.
  auto texts = std::make_unique_for_overwrite<ChangeTexts[]>(static_cast<size_t>(count));
  std::vector<ui::ListViewChange> steps;
  steps.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const MonitorChange& change = changes[i];
    ChangeTexts& t = texts[i];
    ui::ListViewChange step;
    step.param = MonitorRowKey(change.listenerSocket, change.connectionSocket);
    switch (change.kind) {
      case MonitorChange::Kind::None:
        continue;
      case MonitorChange::Kind::Remove:
        step.kind = ui::ListViewChange::Kind::Delete;
        steps.push_back(step);
        continue;
      case MonitorChange::Kind::Add:
        FormatRowNumber(change.listenerSocket, change.connectionSocket, t.number, sizeof t.number);
        platform::FormatIpAddress(change.peerAddress, t.address, sizeof t.address);
        *PutDecimal(t.port, change.peerPort) = '\0';
        t.columns[0] = t.number;
        t.columns[1] = t.address;
        t.columns[2] = t.port;
        step.kind = ui::ListViewChange::Kind::Append;
        step.count = 3;
        step.texts = t.columns;
        steps.push_back(step);
        break;
      case MonitorChange::Kind::Counts:
        break;
    }
    // The counts of a new row, or of one already shown, column by column.
    const struct {
      int64_t total;
      char* text;
      int column;
    } counts[] = {{change.received, t.received, kReceivedColumn}, {change.sent, t.sent, kSentColumn}};
    for (int c = 0; c < 2; ++c) {
      if (counts[c].total < 0) continue;
      FormatMonitorCount(counts[c].total, counts[c].text, sizeof t.received);
      t.columns[3 + c] = counts[c].text;
      step.kind = ui::ListViewChange::Kind::SetTexts;
      step.column = counts[c].column;
      step.count = 1;
      step.texts = &t.columns[3 + c];
      steps.push_back(step);
    }
  }
  ui::ListViewApplyChanges(dialog, kConnectionList, steps.data(), static_cast<int>(steps.size()));
}

}  // namespace brimfell
