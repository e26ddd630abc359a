// The control services: each call finds the numbered control of a dialog and
// acts on it on the user-interface thread.
#include "ui/controls.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "platform/ui_thread.h"
#include "ui/dialog.h"

namespace ui {

namespace {

// Looks up a dialog's control by number, casts it to the widget kind the call needs, and reads or
// changes it inside RunOnUiThread. A missing control or one of another kind leaves the call
// without effect, or with an empty, zero, false or -1 result. The lambdas capture locals by
// reference and results are read straight afterwards, so the calls depend on RunOnUiThread
// returning only once the work is done. Text crosses as UTF-8 and is copied into the caller's
// buffer by CopyCut.
constexpr int kItemDataRole = Qt::UserRole;  // Where a row keeps its item data.

// Held as a plain pointer and not owned, so it must outlive its use here; null means nothing is
// recorded.
Recorder* recorder = nullptr;

// Cuts UTF-8 text to fit capacity - 1 bytes without splitting a character.
int CopyCut(const QByteArray& bytes, char* out, int capacity) {
  if (capacity <= 0) return 0;
  // One byte is kept for the terminator. If the first byte left out is a continuation byte, the
  // cut moves back to the character's start: "aé" is 61 C3 A9, so capacity 3 starts at length 2,
  // sees A9, and ends with just "a".
  int length = std::min<int>(bytes.size(), capacity - 1);
  while (length > 0 && length < bytes.size() && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) --length;
  std::memcpy(out, bytes.constData(), length);
  out[length] = '\0';
  return length;
}

// Call this on the user-interface thread, since it reaches into the dialog's widgets. Null covers
// a null dialog, a missing control and one that is not a list.
QTreeWidget* ListOf(DialogHandle dialog, int control) {
  return dialog ? qobject_cast<QTreeWidget*>(dialog->Control(control)) : nullptr;
}

}  // namespace

void SetDlgItemText(DialogHandle dialog, int control, const char* text) {
  // The recorder hears of the text before the null check, so it also learns of texts sent with no
  // dialog.
  if (recorder) recorder->OnSetText(dialog, control, text);
  if (!dialog) return;
  QString value = QString::fromUtf8(text);
  platform::RunOnUiThread([&] {
    QWidget* w = dialog->Control(control);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(value);
    else if (auto* button = qobject_cast<QPushButton*>(w)) button->setText(value);
  });
}

int GetDlgItemText(DialogHandle dialog, int control, char* out, int capacity) {
  QByteArray bytes;
  if (dialog) {
    platform::RunOnUiThread([&] {
      QWidget* w = dialog->Control(control);
      if (auto* edit = qobject_cast<QLineEdit*>(w)) bytes = edit->text().toUtf8();
      else if (auto* label = qobject_cast<QLabel*>(w)) bytes = label->text().toUtf8();
      else if (auto* button = qobject_cast<QPushButton*>(w)) bytes = button->text().toUtf8();
    });
  }
  // Runs even when nothing was found, so that a buffer with room holds a terminated, empty string.
  return CopyCut(bytes, out, capacity);
}

void EnableDlgItem(DialogHandle dialog, int control, bool enabled) {
  if (!dialog) return;
  platform::RunOnUiThread([&] {
    if (QWidget* w = dialog->Control(control)) w->setEnabled(enabled);
  });
}

bool IsDlgItemEnabled(DialogHandle dialog, int control) {
  bool enabled = false;
  if (!dialog) return false;
  platform::RunOnUiThread([&] {
    if (QWidget* w = dialog->Control(control)) enabled = w->isEnabled();
  });
  return enabled;
}

void ListViewInsertColumn(DialogHandle dialog, int control, int index, const char* title, int widthPixels) {
  QString text = QString::fromUtf8(title);
  platform::RunOnUiThread([&] {
    QTreeWidget* list = ListOf(dialog, control);
    if (!list) return;
    int count = list->columnCount();
    QStringList titles;
    for (int i = 0; i < count; ++i) titles << list->headerItem()->text(i);
    // Setting header labels replaces them from the first column on, so the full set is rebuilt
    // with the new title in place. With two columns, index 9 is clamped to 2 and the title goes
    // last.
    titles.insert(std::clamp(index, 0, count), text);
    list->setColumnCount(count + 1);
    list->setHeaderLabels(titles);
    // Up to and including count, because the list now has count + 1 columns.
    for (int i = 0; i <= count; ++i) list->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    list->setColumnWidth(std::clamp(index, 0, count), widthPixels);
    list->header()->setStretchLastSection(false);
  });
}

void ListViewSetFullRowSelect(DialogHandle dialog, int control) {
  platform::RunOnUiThread([&] {
    if (QTreeWidget* list = ListOf(dialog, control)) {
      list->setSelectionBehavior(QAbstractItemView::SelectRows);
      list->setAllColumnsShowFocus(true);
    }
  });
}

int ListViewGetItemCount(DialogHandle dialog, int control) {
  int count = 0;
  platform::RunOnUiThread([&] {
    if (QTreeWidget* list = ListOf(dialog, control)) count = list->topLevelItemCount();
  });
  return count;
}

int ListViewInsertItem(DialogHandle dialog, int control, int index, const char* text, uint32_t param) {
  int inserted = -1;
  QString value = QString::fromUtf8(text);
  platform::RunOnUiThread([&] {
    QTreeWidget* list = ListOf(dialog, control);
    if (!list) return;
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < list->columnCount(); ++c) item->setTextAlignment(c, Qt::AlignCenter);
    item->setText(0, value);
    item->setData(0, kItemDataRole, param);
    // Clamped because the widget does not insert at an index out of range, which would leave the
    // item without an owner. With 3 rows, 99 becomes 3, and that real position is returned.
    inserted = std::clamp(index, 0, list->topLevelItemCount());
    list->insertTopLevelItem(inserted, item);
  });
  return inserted;
}

void ListViewSetItemText(DialogHandle dialog, int control, int index, int column, const char* text) {
  QString value = QString::fromUtf8(text);
  platform::RunOnUiThread([&] {
    QTreeWidget* list = ListOf(dialog, control);
    if (!list) return;
    // An index out of range gives a null item, so the call then changes nothing.
    if (QTreeWidgetItem* item = list->topLevelItem(index)) item->setText(column, value);
  });
}

int ListViewFindItemByParam(DialogHandle dialog, int control, int start, uint32_t param) {
  int found = -1;
  platform::RunOnUiThread([&] {
    QTreeWidget* list = ListOf(dialog, control);
    if (!list) return;
    int count = list->topLevelItemCount();
    // The row at start itself is skipped: -1 searches from the top, and passing the last result
    // back continues to the next match.
    for (int i = std::max(0, start + 1); i < count; ++i) {
      if (list->topLevelItem(i)->data(0, kItemDataRole).toUInt() == param) {
        found = i;
        return;
      }
    }
  });
  return found;
}

void ListViewDeleteItem(DialogHandle dialog, int control, int index) {
  if (index < 0) return;
  platform::RunOnUiThread([&] {
    QTreeWidget* list = ListOf(dialog, control);
    if (!list || index >= list->topLevelItemCount()) return;
    // Taking the item out hands its ownership to the caller, so it must be deleted here.
    delete list->takeTopLevelItem(index);
  });
}

int ListViewGetItemText(DialogHandle dialog, int control, int index, int column, char* out, int capacity) {
  QByteArray bytes;
  platform::RunOnUiThread([&] {
    QTreeWidget* list = ListOf(dialog, control);
    if (!list) return;
    if (QTreeWidgetItem* item = list->topLevelItem(index)) bytes = item->text(column).toUtf8();
  });
  return CopyCut(bytes, out, capacity);
}

platform::MessageTarget* SocketTargetOf(DialogHandle dialog) { return dialog; }

void SetRecorder(Recorder* r) { recorder = r; }
Recorder* CurrentRecorder() { return recorder; }

bool IsHeadless() {
  static const bool headless = [] {
    // Evaluated once, on the first call, and kept. That call must come after the application
    // object exists, as the platform name is not known before then and the answer would stay
    // false.
    QString platformName = QGuiApplication::platformName();
    return platformName == "offscreen" || platformName == "minimal";
  }();
  return headless;
}

}  // namespace ui
