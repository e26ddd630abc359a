// The contact link: built by hand and opened through the desktop, which
// starts the user's mail program (xdg-open underneath).
#include "shell/contact_link.h"

#include <QDesktopServices>
#include <QUrl>
#include <cstdio>

#include "shell/main_dialog.h"
#include "toolkit/controls.h"

namespace brimfell {

bool IsOnLink(const LinkArea& area, int x, int y) {
  return area.left < x && x < area.right && area.top < y && y < area.bottom;
}

void BuildContactLink(char* out, int capacity) {
  std::snprintf(out, capacity, "mailto:%s?Subject=%s", contactAddress, kApplicationName);
}

void OpenContactLink() {
  char link[ui::kMaxText];
  BuildContactLink(link, sizeof link);
  // The desktop opens it from the process's current folder, as the link
  // asks; its answer is of no use to us.
  QDesktopServices::openUrl(QUrl(QString::fromUtf8(link), QUrl::TolerantMode));
}

}  // namespace brimfell
