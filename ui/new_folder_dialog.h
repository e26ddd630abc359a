// NewFolderDialog (dialog 308): creates the folder whose full path is typed,
// then has the folder browser select it.
#pragma once

#include "ui/dialog.h"
#include "ui/folder_browser.h"

namespace brimfell {

constexpr int kNewFolderDialogId = 308;
constexpr int kNewFolderPathField = 202;
constexpr int kCreateButton = 309;
constexpr int kNewFolderCancelButton = 306;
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
