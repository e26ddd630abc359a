// The program's icon from the bitmaps rendered at build time.
#include "shell/application_icon.h"

#include <QDir>

namespace brimfell {

QIcon ApplicationIcon() {
  QIcon icon;
  QDir folder(":/icons");
  for (const QString& name : folder.entryList({"brimfell-*.png"})) icon.addFile(folder.filePath(name));
  return icon;
}

}  // namespace brimfell
