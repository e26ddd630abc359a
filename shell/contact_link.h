// The contact link of the main window: the address it opens, where on the
// window it can be clicked, and handing a mailto: link to the desktop.
#pragma once

namespace brimfell {

constexpr const char* contactAddress = "contact@brimfell.example";  // Shown in the window and mailed to.

// A rectangle in window pixels, right and bottom just outside it.
struct LinkArea {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Strictly inside on all four sides: the label's own edge is not the link.
bool IsOnLink(const LinkArea& area, int x, int y);

// "mailto:%s?Subject=%s" with the contact address and the application name,
// nothing escaped.
void BuildContactLink(char* out, int capacity);

// Hands the link to the desktop's mail program; nothing is said when there
// is none.
void OpenContactLink();

}  // namespace brimfell
