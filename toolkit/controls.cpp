// The control services: each call finds the numbered control of a dialog and
// acts on it on the user-interface thread.
#include "toolkit/controls.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "platform/ui_thread.h"
#include "toolkit/dialog.h"
#include "toolkit/list_view.h"

namespace ui {

namespace {

// Set and cleared by tests on the user-interface thread while no other thread
// calls in; read by every call of these services.
Recorder* recorder = nullptr;

// Cuts UTF-8 text to fit capacity - 1 bytes without splitting a character.
int CopyCut(const QByteArray& bytes, char* out, int capacity) {
  if (capacity <= 0) return 0;
  int length = std::min<int>(bytes.size(), capacity - 1);
  while (length > 0 && length < bytes.size() && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) --length;
  std::memcpy(out, bytes.constData(), length);
  out[length] = '\0';
  return length;
}

// The control map is fixed once the dialog is built, so any thread may look
// a control up.
ListView* ListOf(DialogHandle dialog, int control) {
  return dialog ? dynamic_cast<ListView*>(dialog->Control(control)) : nullptr;
}

}  // namespace

void SetControlText(DialogHandle dialog, int control, const char* text) {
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

int GetControlText(DialogHandle dialog, int control, char* out, int capacity) {
  QByteArray bytes;
  if (dialog) {
    platform::RunOnUiThread([&] {
      QWidget* w = dialog->Control(control);
      if (auto* edit = qobject_cast<QLineEdit*>(w)) bytes = edit->text().toUtf8();
      else if (auto* label = qobject_cast<QLabel*>(w)) bytes = label->text().toUtf8();
      else if (auto* button = qobject_cast<QPushButton*>(w)) bytes = button->text().toUtf8();
    });
  }
  return CopyCut(bytes, out, capacity);
}

void EnableControl(DialogHandle dialog, int control, bool enabled) {
  if (!dialog) return;
  platform::RunOnUiThread([&] {
    if (QWidget* w = dialog->Control(control)) w->setEnabled(enabled);
  });
}

void PaintNow(DialogHandle dialog) {
  if (!dialog) return;
  platform::RunOnUiThread([&] {
    if (!dialog->isVisible()) return;
    dialog->repaint();
  });
}

bool IsControlEnabled(DialogHandle dialog, int control) {
  bool enabled = false;
  if (!dialog) return false;
  platform::RunOnUiThread([&] {
    if (QWidget* w = dialog->Control(control)) enabled = w->isEnabled();
  });
  return enabled;
}

// The list operations act on the list's row store, which guards itself, so
// they are carried out at once on the calling thread; the view shows the
// result at its next refresh. Only columns touch the view itself.
void ListViewInsertColumn(DialogHandle dialog, int control, int index, const char* title, int widthPixels) {
  QString text = QString::fromUtf8(title);
  platform::RunOnUiThread([&] {
    ListView* list = ListOf(dialog, control);
    if (!list) return;
    index = std::clamp(index, 0, list->header()->count());
    list->Rows().InsertColumn(index, text);
    list->SetColumnWidth(index, widthPixels);
  });
}

void ListViewSetFullRowSelect(DialogHandle dialog, int control) {
  platform::RunOnUiThread([&] {
    if (ListView* list = ListOf(dialog, control)) {
      list->setSelectionBehavior(QAbstractItemView::SelectRows);
      list->setAllColumnsShowFocus(true);
    }
  });
}

int ListViewGetItemCount(DialogHandle dialog, int control) {
  ListView* list = ListOf(dialog, control);
  return list ? list->Rows().Count() : 0;
}

int ListViewInsertItem(DialogHandle dialog, int control, int index, const char* text, uint32_t param) {
  ListView* list = ListOf(dialog, control);
  return list ? list->Rows().InsertRow(index, text, param) : -1;
}

void ListViewSetItemText(DialogHandle dialog, int control, int index, int column, const char* text) {
  if (ListView* list = ListOf(dialog, control)) list->Rows().SetText(index, column, text);
}

void ListViewApplyChanges(DialogHandle dialog, int control, const ListViewChange* changes, int count) {
  if (ListView* list = ListOf(dialog, control)) list->Rows().Apply(changes, count);
}

int ListViewFindItemByParam(DialogHandle dialog, int control, int start, uint32_t param) {
  ListView* list = ListOf(dialog, control);
  return list ? list->Rows().FindParam(start, param) : -1;
}

void ListViewDeleteItem(DialogHandle dialog, int control, int index) {
  if (index < 0) return;
  if (ListView* list = ListOf(dialog, control)) list->Rows().RemoveRow(index);
}

int ListViewGetItemText(DialogHandle dialog, int control, int index, int column, char* out, int capacity) {
  ListView* list = ListOf(dialog, control);
  QByteArray bytes = list ? list->Rows().Text(index, column).toUtf8() : QByteArray();
  return CopyCut(bytes, out, capacity);
}

void SetRecorder(Recorder* r) { recorder = r; }
Recorder* CurrentRecorder() { return recorder; }

bool IsHeadless() {
  static const bool headless = [] {
    QString platformName = QGuiApplication::platformName();
    return platformName == "offscreen" || platformName == "minimal";
  }();
  return headless;
}

}  // namespace ui
