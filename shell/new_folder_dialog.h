// NewFolderDialog (dialog 308): creates the folder whose full path is typed,
// then has the folder browser select it.
#pragma once

#include "shell/control_ids.h"
#include "toolkit/dialog.h"
#include "toolkit/folder_browser.h"

namespace brimfell {

constexpr const char* kCannotCreateText = "Impossible de créer";

class NewFolderDialog : public ui::Dialog {
public:
  // Modal over the browser, which owns it; startPath fills the path field.
  NewFolderDialog(ui::FolderBrowser* browser, const char* startPath);

protected:
  void OnInitDialog() override;
  void OnCommand(int id) override;

private:
  void CreateTypedFolder();

  ui::FolderBrowser* browser_;  // Not owned; outlives this dialog.
  char startPath_[ui::kMaxText];
};

}  // namespace brimfell
