// Loading Qt's French catalogue (Debian's qt6-translations-l10n).
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace brimfell {

QTranslator* InstallQtFrenchTexts(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // The application is already the parent and would keep the unused translator until its own
    // end; deleting it here also takes it off the parent's list of children.
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace brimfell
