// The chooser's state lives from the browser's start until the browser
// goes; one chooser is open at a time, so one record serves them all.
#include "shell/folder_chooser.h"

#include <QPushButton>
#include <cstring>

#include "shell/new_folder_dialog.h"
#include "toolkit/dialog.h"

namespace brimfell {

namespace {

struct Chooser {
  ui::FolderBrowser* browser = nullptr;
  char currentSelection[ui::kMaxText] = {};
};
Chooser chooser;

void CopyText(char* out, const char* text) {
  std::strncpy(out, text, ui::kMaxText - 1);
  out[ui::kMaxText - 1] = '\0';
}

QFont NewFolderButtonFont() {
  QFont font = ui::TemplateFont("Helv", 8);
  font.setPixelSize(kNewFolderButtonFontPixels);  // In pixels: replaces the 8 points.
  return font;
}

void OpenNewFolderDialog() {
  // Owned by the browser and modal over it: Qt cannot hold only the main
  // window still while a second window of that owner is open, and a browser
  // that ended under an open dialog would strand it.
  NewFolderDialog dialog(chooser.browser, chooser.currentSelection);
  dialog.RunModal();
}

void AddNewFolderButton(ui::FolderBrowser* browser) {
  auto* button = new QPushButton(QString::fromUtf8(kNewFolderButtonText), browser);
  button->setAutoDefault(false);
  button->setFont(NewFolderButtonFont());
  button->setGeometry(kNewFolderButtonX, browser->height() - kNewFolderButtonFromBottom, kNewFolderButtonWidth,
                      kNewFolderButtonHeight);
  QObject::connect(button, &QPushButton::clicked, browser, [] { OpenNewFolderDialog(); });
  button->show();
}

}  // namespace

void BrowseCallback(ui::FolderBrowser* browser, ui::BrowseEvent event, const char* path, const char* folder) {
  switch (event) {
    case ui::BrowseEvent::Initialized:
      chooser.browser = browser;
      AddNewFolderButton(browser);
      browser->SelectPath(folder);
      CopyText(chooser.currentSelection, folder);
      break;
    case ui::BrowseEvent::SelectionChanged: CopyText(chooser.currentSelection, path); break;
  }
}

bool ChooseFolder(ui::DialogHandle owner, const char* title, char* folder) {
  chooser = Chooser{};
  QByteArray chosen;
  {
    ui::FolderBrowser browser(owner, title, [folder](ui::FolderBrowser* b, ui::BrowseEvent event, const char* path) {
      BrowseCallback(b, event, path, folder);
    });
    chosen = browser.Run().toUtf8();
  }
  chooser = Chooser{};
  if (chosen.isEmpty()) return false;
  CopyText(folder, chosen.constData());
  return true;
}

}  // namespace brimfell
