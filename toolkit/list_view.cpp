// The list control's row store, the copy it shows, and the view.
#include "toolkit/list_view.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTimerEvent>
#include <algorithm>

namespace ui {

// Rows enter and leave a locked store, and a timer on the visible view carries them to the screen.
// Changes set a flag under the lock; Refresh asks CopyIfChanged, which hands over a full copy and
// clears the flag, and the model swaps that copy in. Painting therefore reads the copy and needs
// no lock. Methods ending in Locked expect the caller to hold the mutex, which is not recursive.
// The packed params_ must stay in step with rows_ through each insertion and removal.
void ListRows::InsertColumn(int index, const QString& title) {
  std::lock_guard<std::mutex> guard(lock_);
  index = std::clamp(index, 0, static_cast<int>(titles_.size()));
  titles_.insert(index, title);
  columns_.store(static_cast<int>(titles_.size()), std::memory_order_relaxed);
  for (ListRow& row : rows_) {
    // A shorter row needs no shift, since its missing texts already read as empty. With two texts,
    // inserting at 2 adds an empty third, while inserting at 3 leaves the row alone.
    if (index <= static_cast<int>(row.texts.size())) row.texts.insert(row.texts.begin() + index, std::string());
  }
  changed_ = true;
}

int ListRows::InsertRow(int index, std::string_view text, uint32_t param) {
  std::lock_guard<std::mutex> guard(lock_);
  // An index out of range is clamped, so with 3 rows 99 becomes 3 and appends; the clamped value
  // is what the caller gets back.
  index = std::clamp(index, 0, static_cast<int>(rows_.size()));
  ListRow row{{std::string(text)}, param};
  row.texts.reserve(titles_.size());
  rows_.insert(rows_.begin() + index, std::move(row));
  params_.insert(params_.begin() + index, param);
  changed_ = true;
  return index;
}

int ListRows::AppendRow(const char* const* texts, int count, uint32_t param) {
  // The row is made before the lock is taken: its allocations would hold up
  // the other thread, which changes rows for every request.
  ListRow row{{}, param};
  // The column count is only a hint for the reservation, so a relaxed and perhaps outdated read
  // can cost an extra allocation but never a wrong row.
  row.texts.reserve(static_cast<size_t>(std::max({columns_.load(std::memory_order_relaxed), count, 1})));
  for (int c = 0; c < count; ++c) row.texts.emplace_back(texts[c]);
  if (row.texts.empty()) row.texts.emplace_back();
  std::lock_guard<std::mutex> guard(lock_);
  rows_.push_back(std::move(row));
  params_.push_back(param);
  changed_ = true;
  return static_cast<int>(rows_.size()) - 1;
}

// A row of -1, as FindLocked gives for no match, is ignored here, so SetTextOfParam needs no test
// of its own.
void ListRows::SetTextLocked(int row, int column, std::string_view text) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0) return;
  std::vector<std::string>& texts = rows_[row].texts;
  // Columns skipped over become empty strings: setting column 3 of a row with one text leaves
  // four.
  if (static_cast<int>(texts.size()) <= column) texts.resize(column + 1);
  texts[column].assign(text);
  changed_ = true;
}

void ListRows::SetText(int row, int column, std::string_view text) {
  std::lock_guard<std::mutex> guard(lock_);
  SetTextLocked(row, column, text);
}

QString ListRows::Text(int row, int column) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const std::vector<std::string>& texts = rows_[row].texts;
  return column >= 0 && column < static_cast<int>(texts.size()) ? QString::fromStdString(texts[column]) : QString();
}

int ListRows::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(rows_.size());
}

int ListRows::FindLocked(int start, uint32_t param) const {
  // The search begins after start, so -1 covers the whole list, and passing the last result back
  // finds the next duplicate.
  size_t from = static_cast<size_t>(std::max(0, start + 1));
  if (from >= params_.size()) return -1;
  auto it = std::find(params_.begin() + from, params_.end(), param);
  return it == params_.end() ? -1 : static_cast<int>(it - params_.begin());
}

int ListRows::FindParam(int start, uint32_t param) const {
  std::lock_guard<std::mutex> guard(lock_);
  return FindLocked(start, param);
}

void ListRows::SetTextOfParam(uint32_t param, int column, std::string_view text) {
  std::lock_guard<std::mutex> guard(lock_);
  SetTextLocked(FindLocked(-1, param), column, text);
}

// The row is moved out rather than destroyed, which lets the callers free its strings after
// unlocking. An index out of range gives an empty row and does not mark a change.
ListRow ListRows::RemoveLocked(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  ListRow removed = std::move(rows_[row]);
  rows_.erase(rows_.begin() + row);
  params_.erase(params_.begin() + row);
  changed_ = true;
  return removed;
}

// The removed row is freed once the lock is given back.
void ListRows::RemoveParam(uint32_t param) {
  // Declared before the guard so that it is destroyed after it, when the mutex is already
  // released.
  ListRow removed;
  std::lock_guard<std::mutex> guard(lock_);
  removed = RemoveLocked(FindLocked(-1, param));
}

void ListRows::RemoveRow(int row) {
  ListRow removed;
  std::lock_guard<std::mutex> guard(lock_);
  removed = RemoveLocked(row);
}

bool ListRows::CopyIfChanged(QStringList* titles, std::vector<ListRow>* rows) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!changed_) return false;
  // Cleared under the same lock as the copy, so a later change sets it again and is picked up by
  // the next refresh.
  changed_ = false;
  *titles = titles_;
  *rows = rows_;
  return true;
}

int ShownRows::rowCount(const QModelIndex& parent) const {
  // Only the invisible root has rows; a valid parent is a row, and rows have no children in this
  // flat table.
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
  QStringList titles;
  std::vector<ListRow> copy;
  if (!rows.CopyIfChanged(&titles, &copy)) return false;
  // The lock is already released here. The view must be told before the contents change, and the
  // swap leaves the old rows in the locals, to be freed on return.
  beginResetModel();
  titles_.swap(titles);
  rows_.swap(copy);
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
  // Columns skipped over get this width too, until they are given their own.
  if (column >= static_cast<int>(widths_.size())) widths_.resize(column + 1, width);
  widths_[column] = width;
  // Brings a newly inserted column into the model first, so that the width has a column to apply
  // to.
  Refresh();
  setColumnWidth(column, width);
}

// A refresh replaces the shown rows, which would put the view back at the
// top: new rows at the end are scrolled into view, otherwise the view stays
// where the user left it.
void ListView::Refresh() {
  int rowsBefore = shown_.rowCount();
  int scrolledTo = verticalScrollBar()->value();
  if (!shown_.RefreshFrom(rows_)) return;
  for (size_t c = 0; c < widths_.size(); ++c) setColumnWidth(static_cast<int>(c), widths_[c]);
  // Only the count is compared: going from 50 rows to 52 scrolls down, while one row removed and
  // one added keeps the position.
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
  // A repeated show event must not start a second timer, whose predecessor's id would be lost.
  if (!refreshTimer_) refreshTimer_ = startTimer(kListRefreshMs);
  QTreeView::showEvent(event);
}

void ListView::hideEvent(QHideEvent* event) {
  if (refreshTimer_) killTimer(refreshTimer_);
  refreshTimer_ = 0;
  QTreeView::hideEvent(event);
}

void ListView::timerEvent(QTimerEvent* event) {
  // The base view runs timers of its own, which must still reach it.
  if (event->timerId() != refreshTimer_) {
    QTreeView::timerEvent(event);
    return;
  }
  Refresh();
}

}  // namespace ui
