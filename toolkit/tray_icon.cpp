// The tray icon over QSystemTrayIcon. Qt reports presses on an embedded icon
// as activations: left press Trigger, right press Context, the second press
// of a double click DoubleClick.
#include "toolkit/tray_icon.h"

#include <QWidget>

namespace ui {

bool TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

QSystemTrayIcon* TrayIconAdd(QWidget* owner, const QIcon& icon, const QString& tip) {
  auto* tray = new QSystemTrayIcon(icon, owner);
  tray->setToolTip(tip);
  tray->show();
  return tray;
}

void TrayIconDelete(QSystemTrayIcon* icon) { delete icon; }

int MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger: return kMouseLeftDown;
    case QSystemTrayIcon::Context: return kMouseRightDown;
    case QSystemTrayIcon::DoubleClick: return kMouseLeftDoubleClick;
    case QSystemTrayIcon::MiddleClick: return kMouseMiddleDown;
    case QSystemTrayIcon::Unknown: break;
  }
  return 0;
}

}  // namespace ui
