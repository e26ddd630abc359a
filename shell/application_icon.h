// The program's icon for its windows and its tray icon: every size rendered
// at build time from the one drawing in resources/icons/brimfell.svg, so the
// notification area's 16 to 24 pixels get a bitmap drawn at that size.
#pragma once

#include <QIcon>

namespace brimfell {

// Every bitmap under ":/icons"; empty (null) when none was compiled in.
QIcon ApplicationIcon();

}  // namespace brimfell
