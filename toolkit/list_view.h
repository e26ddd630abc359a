// The report-view list control. Its rows (texts and a 32-bit item data each)
// live in a store of their own, guarded by a lock, so that any thread can add,
// change, find and remove rows directly; the view shows a copy of the store,
// refreshed by the user-interface thread a few times a second while visible.
// Hundreds of rows coming and going each second thus cost a few repaints and
// no waiting on the user-interface thread. Row texts are kept as the UTF-8
// bytes they were given (short ones need no allocation) and become QStrings
// only when painted.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/controls.h"

namespace ui {

struct ListRow {
  std::vector<std::string> texts;  // UTF-8, one per column; missing ones are empty.
  uint32_t param = 0;
};

// The rows themselves, in the order they were added (a removal leaves the
// others in their order; nothing sorts them), and an index from the item data
// to its rows, so that a row known by its item data is found and changed in
// constant time, and removed in amortised constant time, however many rows
// there are. Several rows may carry the same item data: the index keeps them
// in their order, and a call by item data acts on the first of them. Calls by
// index are constant time too while no removal has left a hole, else a walk
// over the rows: they serve tests and tools, not the connections.
//
// Locking: one mutex, lock_, guards everything below it (titles, rows, index,
// counts and the changed flag). Every public call takes it for its own
// duration and calls nothing outside the store while holding it, so any
// thread may make any call: the connection workers add, count into and remove
// rows, the user-interface thread adds columns and copies the rows for the
// view. A new row's texts are built before the lock is taken and a removed
// row's freed after it is given back. An index into the rows (given by
// InsertRow, AppendRow, FindParam, taken by SetText, Text, RemoveRow) holds
// only until another thread inserts a row before it or removes one; calls by
// item data need no index and are one step each.
class ListRows {
public:
  void InsertColumn(int index, const QString& title);
  int InsertRow(int index, std::string_view text, uint32_t param);  // Gives the row's index.
  // A row at the end with the first count columns' texts; gives its index.
  int AppendRow(const char* const* texts, int count, uint32_t param);
  void SetText(int row, int column, std::string_view text);
  QString Text(int row, int column) const;
  int Count() const;
  int FindParam(int start, uint32_t param) const;  // First row after start, or -1.
  // The first row carrying param, found and changed under one lock.
  void SetTextOfParam(uint32_t param, int column, std::string_view text);
  void RemoveParam(uint32_t param);
  void RemoveRow(int row);
  // The changes in their order under one lock (rows made before it is taken,
  // removed ones freed after), as if made one by one by item data.
  void Apply(const ListViewChange* changes, int count);
  // Copies titles and rows if they changed since the last copy; false if not.
  // Rows already in *rows are written over, reusing their texts' memory.
  bool CopyIfChanged(QStringList* titles, std::vector<ListRow>* rows);

private:
  // A place in slots_: a row, or the hole a removed row left.
  struct Slot {
    ListRow row;
    int nextOfParam = -1;  // The slot of the next row with the same item data.
    bool live = true;
  };
  struct ParamRows {
    int first, last;  // Slots of the first and last row with this item data.
  };

  ListRow MakeRow(const char* const* texts, int count, uint32_t param) const;  // Takes no lock.
  int SlotOfRowLocked(int row) const;  // -1 when there is no such row.
  int FirstSlotOfParamLocked(uint32_t param) const;  // -1 when no row carries param.
  int RowOfSlotLocked(int slot) const;
  void AppendLocked(ListRow row);
  void SetTextLocked(int slot, int column, std::string_view text);
  ListRow RemoveLocked(int slot);  // Gives the row taken out.
  void CompactLocked();            // Closes the holes, keeping the order.
  void IndexAllLocked();           // Builds byParam_ again from the slots.

  mutable std::mutex lock_;
  QStringList titles_;
  std::atomic<int> columns_{0};  // titles_.size(), for making a row before the lock is taken.
  // The rows in their order, with holes: a removal marks its slot, and the
  // holes are closed once they outnumber the rows (or at once at the end),
  // so removing costs amortised constant time and the slots stay under twice
  // the rows. Without holes, row i is slot i.
  std::vector<Slot> slots_;
  int rows_ = 0;                                     // Live slots.
  int holes_ = 0;                                    // Slots of removed rows not closed yet.
  std::unordered_map<uint32_t, ParamRows> byParam_;  // Every item data carried by a row.
  std::vector<int> moved_;                           // Scratch of CompactLocked: old slot to new.
  bool changed_ = false;
};

// What the view displays: the copy taken at the last refresh.
class ShownRows : public QAbstractTableModel {
public:
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool RefreshFrom(ListRows& rows);  // User-interface thread.

private:
  QStringList titles_;
  std::vector<ListRow> rows_;
  // The copy before last, kept so that the next copy reuses its memory.
  QStringList spareTitles_;
  std::vector<ListRow> spareRows_;
};

constexpr int kListRefreshMs = 100;  // Fast enough to watch, slow enough to cost nothing.

class ListView : public QTreeView {
public:
  explicit ListView(QWidget* parent);
  ListRows& Rows() { return rows_; }           // Safe from any thread.
  void SetColumnWidth(int column, int width);  // User-interface thread.

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

private:
  void Refresh();

  ListRows rows_;
  ShownRows shown_;
  std::vector<int> widths_;  // Column widths, set again after each refresh.
  int refreshTimer_ = 0;     // Running while the list is visible.
};

}  // namespace ui
