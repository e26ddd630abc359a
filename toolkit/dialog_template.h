// Dialog templates: the numbered layouts kept as data in resources/dialogs,
// parsed into the controls a dialog is built from. Sizes are in dialog units.
#pragma once

#include <string>
#include <vector>

namespace ui {

enum class ControlKind { Label, Edit, GroupBox, ListView, Button };

struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Label;
  std::string text;  // UTF-8.
  int x = 0, y = 0, width = 0, height = 0;
  bool readOnly = false;  // Edit boxes.
  bool alignRight = false;
  bool alignCenter = false;
  bool sunken = false;  // Labels drawn with a sunken edge.
};

struct DialogTemplate {
  int id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int fontPoints = 8;
  std::string fontFace;
  std::string caption;
  bool minimizeBox = false;
  std::vector<ControlTemplate> controls;  // In template order.
};

// Parses the text form; false with a reason in *error on the first bad line.
bool ParseDialogTemplate(const std::string& text, DialogTemplate* out, std::string* error);

// Loads template id from the program's resources; false when it is missing
// or does not parse (a program fault: the reason goes to standard error).
bool LoadDialogTemplate(int id, DialogTemplate* out);

}  // namespace ui
