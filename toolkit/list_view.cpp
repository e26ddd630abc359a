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
  for (ListRow& row : rows_) {
    if (index <= row.texts.size()) row.texts.insert(index, QString());
  }
  changed_ = true;
}

int ListRows::InsertRow(int index, const QString& text, uint32_t param) {
  std::lock_guard<std::mutex> guard(lock_);
  index = std::clamp(index, 0, static_cast<int>(rows_.size()));
  rows_.insert(rows_.begin() + index, ListRow{QStringList{text}, param});
  changed_ = true;
  return index;
}

void ListRows::SetText(int row, int column, const QString& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0) return;
  QStringList& texts = rows_[row].texts;
  while (texts.size() <= column) texts.append(QString());
  texts[column] = text;
  changed_ = true;
}

QString ListRows::Text(int row, int column) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const QStringList& texts = rows_[row].texts;
  return column >= 0 && column < texts.size() ? texts[column] : QString();
}

int ListRows::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(rows_.size());
}

int ListRows::FindParam(int start, uint32_t param) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t i = static_cast<size_t>(std::max(0, start + 1)); i < rows_.size(); ++i) {
    if (rows_[i].param == param) return static_cast<int>(i);
  }
  return -1;
}

void ListRows::RemoveRow(int row) {
  std::lock_guard<std::mutex> guard(lock_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  rows_.erase(rows_.begin() + row);
  changed_ = true;
}

bool ListRows::CopyIfChanged(QStringList* titles, std::vector<ListRow>* rows) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!changed_) return false;
  changed_ = false;
  *titles = titles_;
  *rows = rows_;
  return true;
}

int ShownRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ShownRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : titles_.size(); }

QVariant ShownRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  const QStringList& texts = rows_[index.row()].texts;
  return index.column() < texts.size() ? texts[index.column()] : QString();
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
  if (column >= static_cast<int>(widths_.size())) widths_.resize(column + 1, width);
  widths_[column] = width;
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
  if (!refreshTimer_) refreshTimer_ = startTimer(kListRefreshMs);
  QTreeView::showEvent(event);
}

void ListView::hideEvent(QHideEvent* event) {
  if (refreshTimer_) killTimer(refreshTimer_);
  refreshTimer_ = 0;
  QTreeView::hideEvent(event);
}

void ListView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != refreshTimer_) {
    QTreeView::timerEvent(event);
    return;
  }
  Refresh();
}

}  // namespace ui
