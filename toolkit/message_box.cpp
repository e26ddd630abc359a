// Message boxes callable from any thread: the caller waits until the box is
// dismissed. Where no one could dismiss it, the text goes to standard error.
#include "toolkit/message_box.h"

#include <QPushButton>
#include <cstdio>

#include "platform/ui_thread.h"
#include "toolkit/dialog.h"

namespace ui {

namespace {

// The face of a box with no dialog over it: the one the dialogs without a
// face of their own use.
constexpr const char* kBoxFace = "MS Sans Serif";
constexpr int kBoxPoints = 8;

QFont BoxFont(DialogHandle owner) {
  if (owner) return TemplateFont(owner->Template().fontFace.c_str(), owner->Template().fontPoints);
  return TemplateFont(kBoxFace, kBoxPoints);
}

}  // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(DialogHandle owner, const char* text, const char* caption,
                                             MessageIcon icon) {
  auto box =
      std::make_unique<QMessageBox>(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                                    QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok, owner);
  box->setFont(BoxFont(owner));
  // Some desktops' styles put a picture on dialog buttons; the box's own
  // icon says its kind, the button only "OK".
  if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setIcon(QIcon());
  return box;
}

void MessageBox(DialogHandle owner, const char* text, const char* caption, MessageIcon icon) {
  if (Recorder* r = CurrentRecorder(); r && r->OnMessageBox(caption, text, icon)) return;
  if (IsHeadless()) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return;
  }
  platform::RunOnUiThread([&] { BuildMessageBox(owner, text, caption, icon)->exec(); });
}

}  // namespace ui
