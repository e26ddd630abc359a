// The list control's row store, the copy it shows, and the view.
#include "toolkit/list_view.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTimerEvent>
#include <algorithm>

namespace ui {

void ListRows::InsertColumn(int index, const QString& title) {
  std::lock_guard<std::mutex> guard(lock_);
  index = std::clamp(index, 0, static_cast<int>(titles_.size()));
  titles_.insert(index, title);
  // Relaxed order is enough because the value read outside the lock only sizes a reservation: an
  // old count costs at most a reallocation, not a wrong row.
  columns_.store(static_cast<int>(titles_.size()), std::memory_order_relaxed);
  for (Slot& slot : slots_) {
    std::vector<std::string>& texts = slot.row.texts;
    // A row too short to reach the new column is left alone, since missing texts read as empty:
    // {a, b} with index 1 becomes {a, "", b}, with index 3 it stays {a, b}.
    if (slot.live && index <= static_cast<int>(texts.size())) texts.insert(texts.begin() + index, std::string());
  }
  changed_ = true;
}

int ListRows::SlotOfRowLocked(int row) const {
  if (row < 0 || row >= rows_) return -1;
  if (holes_ == 0) return row;
  // The loop needs no end test, as row < rows_ guarantees enough live slots. With slots live,
  // hole, live, row 1 drops to 0 at slot 0, the hole does not count, and slot 2 is returned.
  for (int slot = 0;; ++slot) {
    if (slots_[slot].live && row-- == 0) return slot;
  }
}

// Expects a live slot; its row number is the count of live slots before it.
int ListRows::RowOfSlotLocked(int slot) const {
  if (holes_ == 0) return slot;
  int row = 0;
  for (int s = 0; s < slot; ++s) row += slots_[s].live;
  return row;
}

void ListRows::AppendLocked(ListRow row) {
  int slot = static_cast<int>(slots_.size());
  // An item data already present keeps its entry and its first slot; the new slot is then linked
  // behind the last one. The slot number is taken before push_back, so it is the place the row is
  // about to get.
  auto [it, first] = byParam_.try_emplace(row.param, ParamRows{slot, slot});
  if (!first) {
    slots_[it->second.last].nextOfParam = slot;
    it->second.last = slot;
  }
  slots_.push_back(Slot{std::move(row)});
  ++rows_;
  changed_ = true;
}

void ListRows::IndexAllLocked() {
  byParam_.clear();
  for (int slot = 0; slot < static_cast<int>(slots_.size()); ++slot) {
    // Links from before are dropped as the walk reaches each slot. New links are written only into
    // slots already passed, so this reset cannot wipe one out, and the ascending walk leaves each
    // chain in row order.
    slots_[slot].nextOfParam = -1;
    if (!slots_[slot].live) continue;
    auto [it, first] = byParam_.try_emplace(slots_[slot].row.param, ParamRows{slot, slot});
    if (!first) {
      slots_[it->second.last].nextOfParam = slot;
      it->second.last = slot;
    }
  }
}

// A row anywhere but at the end moves the slots after it: the index is built
// again. Only the end is on the road of the connections.
int ListRows::InsertRow(int index, std::string_view text, uint32_t param) {
  ListRow row{{std::string(text)}, param};
  row.texts.reserve(static_cast<size_t>(std::max(columns_.load(std::memory_order_relaxed), 1)));
  std::lock_guard<std::mutex> guard(lock_);
  index = std::clamp(index, 0, rows_);
  if (index == rows_) {
    AppendLocked(std::move(row));
    return index;
  }
  // With the holes closed, row index and slot index are the same, so index can be used directly as
  // the place in slots_.
  CompactLocked();
  slots_.insert(slots_.begin() + index, Slot{std::move(row)});
  ++rows_;
  IndexAllLocked();
  changed_ = true;
  return index;
}

ListRow ListRows::MakeRow(const char* const* texts, int count, uint32_t param) const {
  ListRow row{{}, param};
  // Room for the known columns is set aside now, so that filling them later need not regrow the
  // vector under the lock.
  row.texts.reserve(static_cast<size_t>(std::max({columns_.load(std::memory_order_relaxed), count, 1})));
  for (int c = 0; c < count; ++c) row.texts.emplace_back(texts[c]);
  if (row.texts.empty()) row.texts.emplace_back();
  return row;
}

int ListRows::AppendRow(const char* const* texts, int count, uint32_t param) {
  // The row is made before the lock is taken: its allocations would hold up
  // the other threads, which change rows for every request.
  ListRow row = MakeRow(texts, count, param);
  std::lock_guard<std::mutex> guard(lock_);
  AppendLocked(std::move(row));
  return rows_ - 1;
}

void ListRows::SetTextLocked(int slot, int column, std::string_view text) {
  // Lookups that found nothing pass their -1 on to here, which makes a change to an unknown row or
  // item data do nothing and leaves changed_ as it was.
  if (slot < 0 || column < 0) return;
  std::vector<std::string>& texts = slots_[slot].row.texts;
  if (static_cast<int>(texts.size()) <= column) texts.resize(column + 1);
  texts[column].assign(text);
  changed_ = true;
}

void ListRows::SetText(int row, int column, std::string_view text) {
  std::lock_guard<std::mutex> guard(lock_);
  SetTextLocked(SlotOfRowLocked(row), column, text);
}

QString ListRows::Text(int row, int column) const {
  std::lock_guard<std::mutex> guard(lock_);
  int slot = SlotOfRowLocked(row);
  if (slot < 0) return {};
  const std::vector<std::string>& texts = slots_[slot].row.texts;
  return column >= 0 && column < static_cast<int>(texts.size()) ? QString::fromStdString(texts[column]) : QString();
}

int ListRows::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return rows_;
}

int ListRows::FindParam(int start, uint32_t param) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = byParam_.find(param);
  if (it == byParam_.end()) return -1;
  // The chain runs in row order, so the first row beyond start is the nearest. If rows 2 and 5
  // carry param, start -1 gives 2, start 2 gives 5 and start 5 gives -1.
  for (int slot = it->second.first; slot >= 0; slot = slots_[slot].nextOfParam) {
    int row = RowOfSlotLocked(slot);
    if (row > start) return row;
  }
  return -1;
}

int ListRows::FirstSlotOfParamLocked(uint32_t param) const {
  auto it = byParam_.find(param);
  return it == byParam_.end() ? -1 : it->second.first;
}

void ListRows::SetTextOfParam(uint32_t param, int column, std::string_view text) {
  std::lock_guard<std::mutex> guard(lock_);
  SetTextLocked(FirstSlotOfParamLocked(param), column, text);
}

void ListRows::CompactLocked() {
  if (holes_ == 0) return;
  moved_.assign(slots_.size(), -1);
  int kept = 0;
  for (int slot = 0; slot < static_cast<int>(slots_.size()); ++slot) {
    if (!slots_[slot].live) continue;
    moved_[slot] = kept;
    // kept never exceeds slot, so the target is a hole or a row already moved down. The test
    // avoids moving a row onto itself, which could lose its texts.
    if (kept != slot) slots_[kept] = std::move(slots_[slot]);
    ++kept;
  }
  slots_.resize(kept);
  for (Slot& slot : slots_) {
    // Links and index entries still hold old slot numbers here. For slots A, hole, B, C, moved_ is
    // 0, -1, 1, 2, so a link to slot 3 becomes 2. Removal unlinks a slot before it becomes a hole,
    // so no link maps to -1.
    if (slot.nextOfParam >= 0) slot.nextOfParam = moved_[slot.nextOfParam];
  }
  for (auto& [param, rows] : byParam_) rows = {moved_[rows.first], moved_[rows.last]};
  holes_ = 0;
}

ListRow ListRows::RemoveLocked(int slot) {
  if (slot < 0) return {};
  Slot& removed = slots_[slot];
  auto it = byParam_.find(removed.row.param);
  ParamRows& sharing = it->second;
  if (sharing.first == slot) {
    sharing.first = removed.nextOfParam;
    // The entry goes with its last row, so a lookup that succeeds gives a live slot. sharing
    // refers into the erased entry and must not be used after this.
    if (sharing.first < 0) byParam_.erase(it);
  } else {
    // Rows sharing an item data are rare, and few: the walk is short.
    int before = sharing.first;
    while (slots_[before].nextOfParam != slot) before = slots_[before].nextOfParam;
    slots_[before].nextOfParam = removed.nextOfParam;
    if (sharing.last == slot) sharing.last = before;
  }
  ListRow row = std::move(removed.row);
  removed.row = {};
  removed.live = false;
  removed.nextOfParam = -1;
  --rows_;
  ++holes_;
  // Holes at the end are dropped without moving any row. This ends the use of removed, which may
  // refer to a slot popped here.
  while (!slots_.empty() && !slots_.back().live) {
    slots_.pop_back();
    --holes_;
  }
  // Removing slots 0, 1 and 2 of four rows gives 3 rows and 1 hole, then 2 and 2, then 1 and 3:
  // only the third removal compacts.
  if (holes_ > rows_) CompactLocked();
  changed_ = true;
  return row;
}

// The removed row is freed once the lock is given back.
void ListRows::RemoveParam(uint32_t param) {
  ListRow removed;
  std::lock_guard<std::mutex> guard(lock_);
  removed = RemoveLocked(FirstSlotOfParamLocked(param));
}

void ListRows::RemoveRow(int row) {
  ListRow removed;
  std::lock_guard<std::mutex> guard(lock_);
  removed = RemoveLocked(SlotOfRowLocked(row));
}

void ListRows::Apply(const ListViewChange* changes, int count) {
  std::vector<ListRow> made;
  for (int i = 0; i < count; ++i) {
    const ListViewChange& change = changes[i];
    // Rows are made in the order of the Append changes, and the second pass takes them in that
    // same order through next.
    if (change.kind == ListViewChange::Kind::Append) made.push_back(MakeRow(change.texts, change.count, change.param));
  }
  std::vector<ListRow> removed;  // Declared before the guard: freed after the lock is given back.
  std::lock_guard<std::mutex> guard(lock_);
  auto next = made.begin();
  for (int i = 0; i < count; ++i) {
    const ListViewChange& change = changes[i];
    if (change.kind == ListViewChange::Kind::Append) {
      AppendLocked(std::move(*next++));
      continue;
    }
    // Looked up afresh for each change: an earlier one in the batch may have added the row,
    // removed it, or moved the slots by compacting.
    int slot = FirstSlotOfParamLocked(change.param);
    if (slot < 0) continue;
    if (change.kind == ListViewChange::Kind::Delete) {
      removed.push_back(RemoveLocked(slot));
    } else {
      for (int c = 0; c < change.count; ++c) SetTextLocked(slot, change.column + c, change.texts[c]);
    }
  }
}

bool ListRows::CopyIfChanged(QStringList* titles, std::vector<ListRow>* rows) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!changed_) return false;
  // Cleared under the same lock as the copy, so a change made afterwards sets it again and is
  // picked up by the next call.
  changed_ = false;
  *titles = titles_;
  rows->resize(rows_);
  auto out = rows->begin();
  for (const Slot& slot : slots_) {
    if (slot.live) *out++ = slot.row;
  }
  return true;
}

int ShownRows::rowCount(const QModelIndex& parent) const {
  // The table is flat: rows hang from the invalid root index, and a row itself reports no children
  // to the tree view.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ShownRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : titles_.size(); }

QVariant ShownRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  const std::vector<std::string>& texts = rows_[index.row()].texts;
  return index.column() < static_cast<int>(texts.size()) ? QString::fromStdString(texts[index.column()]) : QString();
}

QVariant ShownRows::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section >= titles_.size()) return {};
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return role == Qt::DisplayRole ? QVariant(titles_[section]) : QVariant();
}

bool ShownRows::RefreshFrom(ListRows& rows) {
  // The copy goes into the spare buffers, so the store's lock is already released when the view
  // reacts to the reset, and the shown rows change only between beginResetModel and endResetModel.
  if (!rows.CopyIfChanged(&spareTitles_, &spareRows_)) return false;
  beginResetModel();
  titles_.swap(spareTitles_);
  rows_.swap(spareRows_);
  endResetModel();
  return true;
}

ListView::ListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setSortingEnabled(false);
  header()->setStretchLastSection(false);
  header()->setDefaultAlignment(Qt::AlignCenter);
  setModel(&shown_);
}

void ListView::SetColumnWidth(int column, int width) {
  if (column < 0) return;
  // Columns skipped over take this width too until given their own: column 2 at 80 on an empty
  // list sets 0, 1 and 2 to 80.
  if (column >= static_cast<int>(widths_.size())) widths_.resize(column + 1, width);
  widths_[column] = width;
  // Comes first so that a column just added to the store exists in the model before its width is
  // set. The call after it is still needed, as Refresh sets no widths when nothing changed.
  Refresh();
  setColumnWidth(column, width);
}

// A refresh replaces the shown rows, which would put the view back at the
// top: new rows at the end are scrolled into view, otherwise the view stays
// where the user left it.
void ListView::Refresh() {
  // Both values are read before the refresh, because the model reset loses them.
  int rowsBefore = shown_.rowCount();
  int scrolledTo = verticalScrollBar()->value();
  if (!shown_.RefreshFrom(rows_)) return;
  for (size_t c = 0; c < widths_.size(); ++c) setColumnWidth(static_cast<int>(c), widths_[c]);
  // Only the totals are compared: 10 rows becoming 12 scroll to the end, while three removed and
  // three added between two refreshes leave the position alone.
  if (shown_.rowCount() > rowsBefore) {
    scrollToBottom();
  } else {
    verticalScrollBar()->setValue(scrolledTo);
  }
}

// The refresh runs only while the list can be seen: a hidden window costs
// no wake-ups at all.
void ListView::showEvent(QShowEvent* event) {
  Refresh();
  // Zero means no timer; the test keeps a repeated show from starting a second one whose id would
  // replace the first.
  if (!refreshTimer_) refreshTimer_ = startTimer(kListRefreshMs);
  QTreeView::showEvent(event);
}

void ListView::hideEvent(QHideEvent* event) {
  if (refreshTimer_) killTimer(refreshTimer_);
  refreshTimer_ = 0;
  QTreeView::hideEvent(event);
}

void ListView::timerEvent(QTimerEvent* event) {
  // The base view runs timers of its own through this handler, and they must still reach it.
  if (event->timerId() != refreshTimer_) {
    QTreeView::timerEvent(event);
    return;
  }
  Refresh();
}

}  // namespace ui
