// Qt's own texts (standard buttons, the folder browser) in French, like the
// program's own texts beside them.
#pragma once

class QCoreApplication;
class QTranslator;

namespace brimfell {

// Installs Qt's French catalogue from the system's Qt translations on the
// application, which owns the returned translator. Null when the system has no
// such catalogue: Qt's texts then stay in English and nothing else changes.
QTranslator* InstallQtFrenchTexts(QCoreApplication& application);

}  // namespace brimfell
