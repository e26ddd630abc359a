// Message boxes callable from any thread: the caller waits until the box is
// dismissed. Where no one could dismiss it, the text goes to standard error.
#include <QMessageBox>
#include <cstdio>

#include "platform/ui_thread.h"
#include "toolkit/controls.h"
#include "toolkit/dialog.h"

namespace ui {

void MessageBox(DialogHandle owner, const char* text, const char* caption, MessageIcon icon) {
  if (Recorder* r = CurrentRecorder(); r && r->OnMessageBox(caption, text, icon)) return;
  if (IsHeadless()) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return;
  }
  QString title = QString::fromUtf8(caption);
  QString body = QString::fromUtf8(text);
  platform::RunOnUiThread([&] {
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information, title, body,
                    QMessageBox::Ok, owner);
    box.exec();
  });
}

}  // namespace ui
