// Dialog and control services, as the rest of the program sees them: dialogs
// addressed by handle, controls by number, message boxes from any thread.
// Every call here may be made from any thread; it returns once the
// user-interface thread has carried it out. No toolkit type leaks through.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

namespace ui {

class Dialog;                  // A dialog built from a numbered template.
using DialogHandle = Dialog*;  // Owned by whoever created the dialog.

constexpr int kMaxText = 260;  // Text buffers: 259 bytes and the terminator.

// Control texts are 8-bit (UTF-8) and cut to kMaxText - 1 bytes on reading.
void SetControlText(DialogHandle dialog, int control, const char* text);
// Copies at most capacity - 1 bytes and a terminator; gives the length.
int GetControlText(DialogHandle dialog, int control, char* out, int capacity);
void EnableControl(DialogHandle dialog, int control, bool enabled);
// Paints what changed in a shown dialog now rather than at the next turn of
// the event loop, for a text that must be seen before a pause.
void PaintNow(DialogHandle dialog);
bool IsControlEnabled(DialogHandle dialog, int control);

// Report-view list operations on a list-view control.
void ListViewInsertColumn(DialogHandle dialog, int control, int index, const char* title, int widthPixels);
void ListViewSetFullRowSelect(DialogHandle dialog, int control);
int ListViewGetItemCount(DialogHandle dialog, int control);
// Inserts a row with the text of column 0 and its item data; gives its index.
int ListViewInsertItem(DialogHandle dialog, int control, int index, const char* text, uint32_t param);
void ListViewSetItemText(DialogHandle dialog, int control, int index, int column, const char* text);
// First row after `start` (-1: from the first) whose item data is param, or -1.
int ListViewFindItemByParam(DialogHandle dialog, int control, int start, uint32_t param);
// Index -1 deletes nothing.
void ListViewDeleteItem(DialogHandle dialog, int control, int index);
// One change of a batch (ListViewApplyChanges): a row appended with the texts
// of its first count columns; the texts of count columns from column on in
// the first row carrying param; or that row deleted. Texts are copied.
struct ListViewChange {
  enum class Kind : uint8_t { Append, SetTexts, Delete };
  Kind kind = Kind::Append;
  uint32_t param = 0;
  int column = 0;  // SetTexts: the first column written.
  int count = 0;   // Append and SetTexts: the texts given.
  const char* const* texts = nullptr;
};
// The changes in their order, in one step that no other change of the list
// can come between: what a thread making many changes at once gives, so that
// the list's lock is taken once for all of them.
void ListViewApplyChanges(DialogHandle dialog, int control, const ListViewChange* changes, int count);
// Text of one cell, for tests and tools.
int ListViewGetItemText(DialogHandle dialog, int control, int index, int column, char* out, int capacity);

enum class MessageIcon { Error, Information };
// One OK button; the caller waits until it is dismissed. On a platform where
// nobody can dismiss it (offscreen) it writes "caption: text" to standard
// error and returns at once.
void MessageBox(DialogHandle owner, const char* text, const char* caption, MessageIcon icon);

// Observes what the services do, for tests and headless runs. A recorder that
// returns true from OnMessageBox takes the box's place (nothing is shown).
class Recorder {
public:
  virtual bool OnMessageBox(const char* caption, const char* text, MessageIcon icon) = 0;
  virtual void OnSetText(DialogHandle dialog, int control, const char* text) = 0;

protected:
  ~Recorder() = default;
};
void SetRecorder(Recorder* recorder);  // Null removes it; not owned.
Recorder* CurrentRecorder();

// True when the application runs without a screen anyone can see.
bool IsHeadless();

}  // namespace ui
