// Qt's own texts in French: the catalogue the program installs turns the
// standard buttons the dialogs show into the program's language.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>

#include "app/qt_translation.h"

namespace {

QString CancelButtonText() {
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  return box.button(QDialogButtonBox::Cancel)->text();
}

TEST(QtTranslation, StandardButtonsReadInFrenchOnceInstalled) {
  ASSERT_EQ(CancelButtonText(), QStringLiteral("Cancel"));  // Qt's own English before.
  QTranslator* translator = brimfell::InstallQtFrenchTexts(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr) << "qtbase_fr.qm not found (qt6-translations-l10n)";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
  EXPECT_EQ(CancelButtonText(), QStringLiteral("Annuler"));
  QDialogButtonBox yes(QDialogButtonBox::Yes);
  EXPECT_EQ(yes.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Oui"));
  // The other tests expect Qt's English.
  QCoreApplication::removeTranslator(translator);
  delete translator;
  EXPECT_EQ(CancelButtonText(), QStringLiteral("Cancel"));
}

}  // namespace
