// The report-view list control. Its rows (texts and a 32-bit item data each)
// live in a store of their own, guarded by a lock, so that any thread can add,
// change, find and remove rows directly; the view shows a copy of the store,
// refreshed by the user-interface thread a few times a second while visible.
// Hundreds of rows coming and going each second thus cost a few repaints and
// no waiting on the user-interface thread.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>
#include <atomic>
#include <mutex>
#include <vector>

namespace ui {

struct ListRow {
  QStringList texts;  // One per column; missing ones are empty.
  uint32_t param;
};

// The rows themselves. Every call takes the lock for its own duration.
class ListRows {
public:
  void InsertColumn(int index, const QString& title);
  int InsertRow(int index, const QString& text, uint32_t param);  // Gives the row's index.
  void SetText(int row, int column, const QString& text);
  QString Text(int row, int column) const;
  int Count() const;
  int FindParam(int start, uint32_t param) const;  // First row after start, or -1.
  void RemoveRow(int row);
  // Copies titles and rows if they changed since the last copy; false if not.
  bool CopyIfChanged(QStringList* titles, std::vector<ListRow>* rows);

private:
  mutable std::mutex lock_;
  QStringList titles_;
  std::vector<ListRow> rows_;  // In the order of creation; never sorted.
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
  ListRows& Rows() { return rows_; }  // Safe from any thread.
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
  int refreshTimer_ = 0;  // Running while the list is visible.
};

}  // namespace ui
