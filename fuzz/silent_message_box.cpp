// Message boxes for the fuzzer: no toolkit, nothing shown; the texts are read
// through so that a bad pointer among them is found.
#include <cstring>

#include "toolkit/controls.h"

namespace ui {

void MessageBox(DialogHandle, const char* text, const char* caption, MessageIcon) {
  volatile size_t length = std::strlen(text) + std::strlen(caption);
  (void)length;
}

}  // namespace ui
