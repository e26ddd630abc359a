// The connection monitor through the list services of the main window:
// columns, row texts, byte counts, keys shared by two rows, rows that do
// not exist, and many rows coming and going from other threads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <QHeaderView>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ui_thread.h"
#include "shell/connection_monitor.h"
#include "shell/control_ids.h"
#include "tests/test_support.h"
#include "toolkit/dialog.h"
#include "toolkit/list_view.h"

namespace brimfell {
namespace {

class ConnectionMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    dialog.reset(ui::CreateDialogFromTemplate(201));
    MonitorSetupColumns(dialog.get());
  }
  int Rows() { return ui::ListViewGetItemCount(dialog.get(), kConnectionList); }
  std::string Cell(int row, int column) {
    char text[64];
    ui::ListViewGetItemText(dialog.get(), kConnectionList, row, column, text, sizeof text);
    return text;
  }
  ui::ListView* List() { return dynamic_cast<ui::ListView*>(dialog->Control(kConnectionList)); }
  static MonitorChange Change(MonitorChange::Kind kind, int listener, int connection) {
    MonitorChange change;
    change.kind = kind;
    change.listenerSocket = listener;
    change.connectionSocket = connection;
    return change;
  }
  static MonitorChange Added(int listener, int connection, const char* address = "10.0.0.1", uint16_t port = 1000) {
    MonitorChange change = Change(MonitorChange::Kind::Add, listener, connection);
    EXPECT_TRUE(platform::ParseIpAddress(address, &change.peerAddress)) << address;
    change.peerPort = port;
    return change;
  }
  static MonitorChange Counted(int listener, int connection, int64_t received, int64_t sent) {
    MonitorChange change = Change(MonitorChange::Kind::Counts, listener, connection);
    change.received = received;
    change.sent = sent;
    return change;
  }
  void Apply(const MonitorChange& change) { MonitorApply(dialog.get(), &change, 1); }
  void Add(int listener, int connection, const char* address = "10.0.0.1", uint16_t port = 1000) {
    Apply(Added(listener, connection, address, port));
  }
  // direction: 1 received, 0 sent; the other column is left as it is.
  void SetBytes(int listener, int connection, int64_t total, int direction) {
    Apply(Counted(listener, connection, direction == 1 ? total : -1, direction == 1 ? -1 : total));
  }
  void Remove(int listener, int connection) { Apply(Change(MonitorChange::Kind::Remove, listener, connection)); }

  std::unique_ptr<ui::Dialog> dialog;
};

TEST_F(ConnectionMonitorTest, FiveCentredColumnsWithFullRowSelection) {
  const struct {
    const char* title;
    int width;
  } columns[] = {{"N°", 50}, {"IP in", 100}, {"Port in", 50}, {"IN", 70}, {"OUT", 70}};
  ui::ListView* list = List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->model()->columnCount(), static_cast<int>(std::size(columns)));
  for (int i = 0; i < static_cast<int>(std::size(columns)); ++i) {
    EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal).toString().toStdString(), columns[i].title);
    EXPECT_EQ(list->columnWidth(i), columns[i].width) << columns[i].title;
    EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
  }
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  // The other tests count on a row's index following the order of insertion, which sorting would
  // upset.
  EXPECT_FALSE(list->isSortingEnabled());
}

TEST_F(ConnectionMonitorTest, ARowShowsSocketsPeerAndPortWithCountsEmpty) {
  const struct {
    int listener, connection;
    const char* address;
    uint16_t port;
    const char* number;
  } cases[] = {
      {12, 7, "192.168.0.5", 51234, " 12-  7"},        {3, 1000, "10.1.2.3", 80, "  3-1000"},
      {456, 789, "255.255.255.255", 65535, "456-789"}, {0, 0, "0.0.0.0", 0, "  0-  0"},
      {5, 6, "2001:db8::7", 40000, "  5-  6"},         {5, 8, "fe80::1%lo", 40001, "  5-  8"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Add(c.listener, c.connection, c.address, c.port);
    int row = static_cast<int>(i);
    EXPECT_EQ(Cell(row, 0), c.number);
    EXPECT_EQ(Cell(row, 1), c.address);
    EXPECT_EQ(Cell(row, 2), std::to_string(c.port));
    EXPECT_EQ(Cell(row, 3), "") << "no count yet";
    EXPECT_EQ(Cell(row, 4), "");
    EXPECT_EQ(MonitorFindRow(dialog.get(), c.listener, c.connection), row) << "rows are appended";
  }
}

TEST_F(ConnectionMonitorTest, CountsReadInBytesKiloAndMegaTruncated) {
  const struct {
    int64_t count;
    const char* text;
  } cases[] = {
      {0, "0 "},
      {1, "1 "},
      {1023, "1023 "},
      {1024, "1.00 Ko"},
      {1535, "1.49 Ko"},
      {1536, "1.50 Ko"},
      {1048575, "1023.99 Ko"},
      {1048576, "1.00 Mo"},
      {1572864, "1.50 Mo"},
      {2147483647, "2047.99 Mo"},
  };
  Add(5, 9);
  for (const auto& c : cases) {
    for (int direction : {1, 0}) {
      SetBytes(5, 9, c.count, direction);
      EXPECT_EQ(Cell(0, direction == 1 ? 3 : 4), c.text) << c.count << " direction " << direction;
    }
  }
  SetBytes(5, 9, 10, 1);
  EXPECT_EQ(Cell(0, 3), "10 ");
  EXPECT_EQ(Cell(0, 4), "2047.99 Mo") << "received counts leave the sent column alone";
}

// The listener's low half becomes the upper 16 bits of the key and the connection's the lower 16.
// Listener 0x10005 loses its top bit and gives 0x0005, so it has the same key as listener 5.
TEST_F(ConnectionMonitorTest, RowKeysHoldTheLow16BitsOfEachSocket) {
  const struct {
    int listener, connection;
    uint32_t key;
  } cases[] = {
      {12, 7, 0x000C0007u},
      {0x10005, 7, 0x00050007u},
      {5, 0x1FFFF, 0x0005FFFFu},
      {0xFFFF, 0xFFFF, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) EXPECT_EQ(MonitorRowKey(c.listener, c.connection), c.key);
}

TEST_F(ConnectionMonitorTest, CountsAndRemovalForAMissingRowChangeNothing) {
  Add(5, 9);
  SetBytes(5, 9, 100, 1);
  SetBytes(5, 10, 200, 1);
  SetBytes(6, 9, 300, 0);
  Remove(5, 10);
  Remove(6, 9);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 3), "100 ");
  EXPECT_EQ(Cell(0, 4), "");
  EXPECT_EQ(MonitorFindRow(dialog.get(), 5, 10), -1);
}

TEST_F(ConnectionMonitorTest, ASharedKeyGoesToTheOlderRow) {
  Add(5, 7, "10.0.0.1");
  Add(5, 0x10007, "10.0.0.2");  // Same low 16 bits: the same key.
  SetBytes(5, 0x10007, 42, 1);
  EXPECT_EQ(Cell(0, 3), "42 ");
  EXPECT_EQ(Cell(1, 3), "");
  Remove(5, 0x10007);
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 1), "10.0.0.2") << "the older row went";
}

TEST_F(ConnectionMonitorTest, RemovingARowKeepsTheOthersInTheirOrder) {
  for (int s = 10; s < 15; ++s) Add(3, s);
  Remove(3, 12);
  Remove(3, 10);
  std::vector<std::string> numbers;
  for (int row = 0; row < Rows(); ++row) numbers.push_back(Cell(row, 0));
  EXPECT_EQ(numbers, (std::vector<std::string>{"  3- 11", "  3- 13", "  3- 14"}));
}

// A worker's turn goes to the list in one step: a row added with its counts
// so far, another one's counts, a row taken back within the turn and a row
// removed, in their order.
TEST_F(ConnectionMonitorTest, ABatchOfChangesIsAppliedInItsOrder) {
  Add(4, 1, "10.0.0.1");
  Add(4, 2, "10.0.0.2");
  MonitorChange added = Added(4, 3, "10.0.0.3", 3000);
  added.received = 40;
  MonitorChange takenBack = Added(4, 5, "10.0.0.5");
  takenBack.kind = MonitorChange::Kind::None;
  const MonitorChange batch[] = {added, Counted(4, 2, 100, 2048), takenBack, Change(MonitorChange::Kind::Remove, 4, 1),
                                 Added(4, 1, "10.0.0.9")};
  MonitorApply(dialog.get(), batch, static_cast<int>(std::size(batch)));
  ASSERT_EQ(Rows(), 3);
  const char* expected[][5] = {{"  4-  2", "10.0.0.2", "1000", "100 ", "2.00 Ko"},
                               {"  4-  3", "10.0.0.3", "3000", "40 ", ""},
                               {"  4-  1", "10.0.0.9", "1000", "", ""}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 5; ++column) EXPECT_EQ(Cell(row, column), expected[row][column]) << row << column;
  }
}

// The window thread adds rows as connections are accepted while the worker
// counts and removes them, about fifty open at any time; the view catches up
// at its next refresh.
TEST_F(ConnectionMonitorTest, ManyRowsComingAndGoingEndInAnEmptyView) {
  dialog->show();
  constexpr int kConnections = 2000, kOpen = 50;
  std::atomic<bool> done{false};
  std::atomic<int> misplaced{0};
  auto finish = [&](int socket) {
    SetBytes(1, socket, socket, 1);
    char expected[32];
    FormatMonitorCount(socket, expected, sizeof expected);
    if (Cell(MonitorFindRow(dialog.get(), 1, socket), 3) != expected) ++misplaced;
    Remove(1, socket);
  };
  std::thread worker([&] {
    for (int i = 0; i < kConnections; ++i) {
      int socket = 100 + i;
      platform::RunOnUiThread([&] { Add(1, socket); });
      if (i >= kOpen) finish(socket - kOpen);
    }
    for (int socket = 100 + kConnections - kOpen; socket < 100 + kConnections; ++socket) finish(socket);
    done = true;
  });
  bool finished = testsupport::RunEventLoopUntil([&] { return done.load(); }, 30000);
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(misplaced.load(), 0);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(testsupport::RunEventLoopUntil([&] { return List()->model()->rowCount() == 0; }, 2000));
  Add(1, 1);
  EXPECT_TRUE(testsupport::RunEventLoopUntil([&] { return List()->model()->rowCount() == 1; }, 2000))
      << "a shown list follows its rows";
}

}  // namespace
}  // namespace brimfell
