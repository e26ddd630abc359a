// The about box: an information box over the main window, so that window
// stays served but cannot be used until the box is dismissed.
#include "shell/about_box.h"

#include <cstdio>

#include "shell/main_dialog.h"

namespace brimfell {

namespace {

constexpr const char* kAboutText = "Mini Serveur WEB.\n";
constexpr const char* kAboutCredits = "Par l'équipe Brimfell.\nPublie un dossier sur le réseau local.";

}  // namespace

void ShowAboutBox(ui::DialogHandle owner) {
  char caption[64];
  std::snprintf(caption, sizeof caption, "Brimfell v%d.%d", versionMajor, versionMinor);
  char text[ui::kMaxText];
  std::snprintf(text, sizeof text, "%s%s", kAboutText, kAboutCredits);
  ui::MessageBox(owner, text, caption, ui::MessageIcon::Information);
}

}  // namespace brimfell
