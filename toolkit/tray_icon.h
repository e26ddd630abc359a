// The icon in the notification area: adding and removing it, and the mouse
// message each of its activations stands for.
#pragma once

#include <QSystemTrayIcon>

namespace ui {

constexpr int kMouseLeftDown = 513;
constexpr int kMouseLeftDoubleClick = 515;
constexpr int kMouseRightDown = 516;
constexpr int kMouseMiddleDown = 519;

// True when the desktop has a notification area to show the icon in.
bool TrayAvailable();

// The icon, shown, with its tip; owned by owner. No menu is attached, so a
// right press opens nothing.
QSystemTrayIcon* TrayIconAdd(QWidget* owner, const QIcon& icon, const QString& tip);
void TrayIconDelete(QSystemTrayIcon* icon);

// The mouse message an activation stands for; 0 for one that stands for none.
int MouseMessageOf(QSystemTrayIcon::ActivationReason reason);

}  // namespace ui
