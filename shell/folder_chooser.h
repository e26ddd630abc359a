// ChooseFolder: the folder browser with our "Nouveau Rep." button, which
// opens NewFolderDialog to create a folder and select it in the browser.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/folder_browser.h"

namespace brimfell {

constexpr const char* kNewFolderButtonText = "Nouveau Rep.";
constexpr int kNewFolderButtonX = 10;           // Pixels from the browser's left.
constexpr int kNewFolderButtonFromBottom = 34;  // Pixels from the browser's bottom to its top.
constexpr int kNewFolderButtonWidth = 100;
constexpr int kNewFolderButtonHeight = 23;
constexpr int kNewFolderButtonFontPixels = 10;

// folder: a buffer of ui::kMaxText bytes. On entry the folder to select
// first; on return the chosen folder, or what it held when the user cancelled.
// True for a folder chosen (OK), false for a cancel.
bool ChooseFolder(ui::DialogHandle owner, const char* title, char* folder);

// The browser's callback; folder is the buffer given to ChooseFolder.
void BrowseCallback(ui::FolderBrowser* browser, ui::BrowseEvent event, const char* path, const char* folder);

}  // namespace brimfell
