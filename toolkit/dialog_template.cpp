// Parser of the dialog template text form:
//   DIALOG <id> <x> <y> <width> <height>
//   FONT <points> "<face>"
//   CAPTION "<text>"
//   STYLE [minimizebox]
//   CONTROL <id> <label|edit|groupbox|listview|button> "<text>" <x> <y> <w> <h> [flags]
// Lines starting with '#' are comments.
#include "toolkit/dialog_template.h"

#include <QFile>
#include <cstdio>
#include <sstream>

namespace ui {

namespace {

// Splits a line into words; a double-quoted word may hold blanks and \" or \\.
bool Tokenize(const std::string& line, std::vector<std::string>* words) {
  // Each word is consumed up to its end and the outer loop skips the blanks between words. The
  // carriage return counts as a blank, so lines ending in CR LF read the same.
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        // The backslash is dropped and the next character taken as it is, whatever it is: \" gives
        // a quote that does not close the word.
        if (c == '\\' && i < line.size()) {
          word += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          word += c;
        }
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    // An empty quoted text is pushed as an empty word, so the words after it keep their positions;
    // a control without text still has its x at w[4].
    words->push_back(word);
  }
  return true;
}

bool ToInt(const std::string& word, int* out) {
  char* end = nullptr;
  long value = std::strtol(word.c_str(), &end, 10);
  // The whole word must be a number: "12" passes, "12a" stops at the a and fails. An empty word
  // leaves end on the terminator, hence its own test.
  if (word.empty() || *end) return false;
  *out = static_cast<int>(value);
  return true;
}

bool ParseKind(const std::string& word, ControlKind* kind) {
  static const struct {
    const char* name;
    ControlKind kind;
  } kKinds[] = {
      {"label", ControlKind::Label},       {"edit", ControlKind::Edit},     {"groupbox", ControlKind::GroupBox},
      {"listview", ControlKind::ListView}, {"button", ControlKind::Button},
  };
  for (const auto& k : kKinds) {
    if (word == k.name) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

bool ParseControl(const std::vector<std::string>& w, ControlTemplate* c) {
  // Eight words are the least: the keyword, id, kind, text and four measures. Flags start at w[8],
  // in any order, and an unknown one rejects the line.
  if (w.size() < 8 || !ToInt(w[1], &c->id) || !ParseKind(w[2], &c->kind)) return false;
  c->text = w[3];
  if (!ToInt(w[4], &c->x) || !ToInt(w[5], &c->y) || !ToInt(w[6], &c->width) || !ToInt(w[7], &c->height)) return false;
  for (size_t i = 8; i < w.size(); ++i) {
    if (w[i] == "readonly") c->readOnly = true;
    else if (w[i] == "right") c->alignRight = true;
    else if (w[i] == "center") c->alignCenter = true;
    else if (w[i] == "sunken") c->sunken = true;
    else return false;
  }
  return true;
}

}  // namespace

// Fills *out line by line, so a failure leaves what earlier lines stored, and controls are
// appended to those already there. Pass a fresh template.
bool ParseDialogTemplate(const std::string& text, DialogTemplate* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool sawDialog = false;
  while (std::getline(lines, line)) {
    ++number;
    std::vector<std::string> w;
    if (!Tokenize(line, &w)) {
      *error = "line " + std::to_string(number) + ": unterminated text";
      return false;
    }
    // An empty quoted first word has the terminator at [0], so it passes this test and is refused
    // below as an unknown keyword.
    if (w.empty() || w[0][0] == '#') continue;
    bool ok = true;
    if (w[0] == "DIALOG") {
      ok = w.size() == 6 && ToInt(w[1], &out->id) && ToInt(w[2], &out->x) && ToInt(w[3], &out->y) &&
           ToInt(w[4], &out->width) && ToInt(w[5], &out->height);
      sawDialog = ok;
    } else if (w[0] == "FONT") {
      ok = w.size() == 3 && ToInt(w[1], &out->fontPoints);
      if (ok) out->fontFace = w[2];
    } else if (w[0] == "CAPTION") {
      ok = w.size() == 2;
      if (ok) out->caption = w[1];
    } else if (w[0] == "STYLE") {
      for (size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "minimizebox") out->minimizeBox = true;
        else ok = false;
      }
    } else if (w[0] == "CONTROL") {
      // Parsed into a local, so a control line that fails halfway adds nothing to the list.
      ControlTemplate c;
      ok = ParseControl(w, &c);
      if (ok) out->controls.push_back(c);
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  // Lines may come in any order, so only the end of the text can show that DIALOG is absent; empty
  // text ends here too.
  if (!sawDialog) {
    *error = "no DIALOG line";
    return false;
  }
  return true;
}

// Id 12 is read from :/dialogs/12.dlg. When that cannot be opened, *out keeps the values it came
// with.
bool LoadDialogTemplate(int id, DialogTemplate* out) {
  QFile file(QString(":/dialogs/%1.dlg").arg(id));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "brimfell: dialog template %d is missing\n", id);
    return false;
  }
  std::string error;
  if (!ParseDialogTemplate(file.readAll().toStdString(), out, &error)) {
    std::fprintf(stderr, "brimfell: dialog template %d: %s\n", id, error.c_str());
    return false;
  }
  return true;
}

}  // namespace ui
