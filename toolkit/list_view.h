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
#include <vector>

namespace ui {

struct ListRow {
  std::vector<std::string> texts;  // UTF-8, one per column; missing ones are empty.
  uint32_t param = 0;
};

// The rows themselves. Every call takes the lock for its own duration.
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
  // The first row carrying param, found and changed under one lock: a
  // caller that knows a row only by its item data pays one search.
  void SetTextOfParam(uint32_t param, int column, std::string_view text);
  void RemoveParam(uint32_t param);
  void RemoveRow(int row);
  // Copies titles and rows if they changed since the last copy; false if not.
  bool CopyIfChanged(QStringList* titles, std::vector<ListRow>* rows);

private:
  int FindLocked(int start, uint32_t param) const;
  void SetTextLocked(int row, int column, std::string_view text);
  ListRow RemoveLocked(int row);  // Gives the row taken out.

  mutable std::mutex lock_;
  QStringList titles_;
  std::atomic<int> columns_{0};   // titles_.size(), for making a row before the lock is taken.
  std::vector<ListRow> rows_;     // In the order of creation; never sorted.
  std::vector<uint32_t> params_;  // rows_[i].param, packed: a search reads 4 bytes a row.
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
