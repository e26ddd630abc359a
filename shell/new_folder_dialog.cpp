// NewFolderDialog. Only the last part of the path is created: a parent that
// is missing makes it fail, as an existing folder does.
#include "shell/new_folder_dialog.h"

#include <cstring>

#include "platform/files.h"

namespace brimfell {

NewFolderDialog::NewFolderDialog(ui::FolderBrowser* browser, const char* startPath)
    : ui::Dialog(kNewFolderDialogId, browser), browser_(browser) {
  std::strncpy(startPath_, startPath, sizeof startPath_ - 1);
  startPath_[sizeof startPath_ - 1] = '\0';
}

void NewFolderDialog::OnInitDialog() { ui::SetControlText(this, kNewFolderPathField, startPath_); }

void NewFolderDialog::OnCommand(int id) {
  if (id == kCreateButton) CreateTypedFolder();
  else if (id == kNewFolderCancelButton) OnClose();
  // Enter and Escape do nothing.
}

void NewFolderDialog::CreateTypedFolder() {
  char path[ui::kMaxText];
  ui::GetControlText(this, kNewFolderPathField, path, sizeof path);
  if (!platform::CreateDirectory(path)) {
    ui::MessageBox(this, kCannotCreateText, path, ui::MessageIcon::Error);
    return;
  }
  if (browser_) browser_->SelectPath(path);
  OnClose();
}

}  // namespace brimfell
