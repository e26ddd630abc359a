// Dialogs from templates over Qt Widgets. Dialog units follow the dialog
// font: a horizontal unit is a quarter of the average character width, a
// vertical unit an eighth of the character height.
#include "toolkit/dialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui_thread.h"
#include "toolkit/list_view.h"

namespace ui {

namespace {

// The templates' faces are screen faces of Helvetica's proportions; the
// outline faces below share those proportions (Nimbus Sans is installed with
// the program's fonts). Aliases are no use here: the toolkit only takes a
// family it has a file for, and would otherwise fall to its own default.
const QStringList kSubstituteFamilies = {"Nimbus Sans", "Liberation Sans", "Arimo", "Arial", "DejaVu Sans"};

// Those screen faces are narrower than an outline face of the same nominal
// size: at 5/4 pixel per point (rather than 4/3) the substitute sets a line
// as wide as they did, 8 points giving the designed 6-pixel base unit with
// room for each text in its control.
constexpr int kSubstitutePixelsPerFourPoints = 5;

}  // namespace

QFont TemplateFont(const char* face, int points) {
  QFont font;
  font.setFamilies(QStringList{QString::fromUtf8(face)} + kSubstituteFamilies);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(std::max(1, points * kSubstitutePixelsPerFourPoints / 4));
  return font;
}

namespace {

// A group box's title sits on its frame line, as in the templates' own
// toolkit, rather than above the frame, where it would crowd the first row.
constexpr const char* kGroupBoxStyle =
    "QGroupBox { border: 1px solid palette(mid); margin-top: 0.5em; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; padding: 0 2px; }";

Qt::Alignment AlignmentOf(const ControlTemplate& c) {
  Qt::Alignment h = c.alignRight ? Qt::AlignRight : c.alignCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  return h | Qt::AlignVCenter;
}

}  // namespace

Dialog::Dialog(int templateId, QWidget* owner) : QDialog(owner) {
  LoadDialogTemplate(templateId, &template_);
  setWindowFlags(WindowFlagsFor(template_));
  setFont(TemplateFont(template_.fontFace.c_str(), template_.fontPoints));
  QFontMetrics metrics(font());
  int alphabet = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  unitX_ = std::max(1, (alphabet / 26 + 1) / 2);
  unitY_ = std::max(1, metrics.height());
  setWindowTitle(QString::fromStdString(template_.caption));
  setFixedSize(DialogUnitsToPixelsX(template_.width), DialogUnitsToPixelsY(template_.height));
  PlaceAsTemplateSays();
  BuildControls();
}

Qt::WindowFlags WindowFlagsFor(const DialogTemplate& t) {
  // Only the boxes the template names: a title bar with its close box, and
  // the minimise box when asked for. Never a maximise box: the size is fixed.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
  if (t.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  return flags;
}

// An owned dialog's template position counts from its owner's client area,
// an unowned one's from the screen.
void Dialog::PlaceAsTemplateSays() {
  QPoint at(DialogUnitsToPixelsX(template_.x), DialogUnitsToPixelsY(template_.y));
  if (QWidget* owner = parentWidget()) at = owner->mapToGlobal(at);
  move(at);
}

int Dialog::DialogUnitsToPixelsX(int units) const { return units * unitX_ / 4; }
int Dialog::DialogUnitsToPixelsY(int units) const { return units * unitY_ / 8; }

QWidget* Dialog::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void Dialog::BuildControls() {
  for (const ControlTemplate& c : template_.controls) {
    QWidget* w = BuildControl(c);
    w->setGeometry(DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y), DialogUnitsToPixelsX(c.width),
                   DialogUnitsToPixelsY(c.height));
    w->setProperty("controlId", c.id);
    controls_[c.id] = w;
  }
  // A group box only frames its neighbours: it must neither cover nor catch
  // the clicks meant for the controls drawn inside it.
  for (auto& [id, w] : controls_) {
    if (qobject_cast<QGroupBox*>(w)) w->lower();
  }
}

QWidget* Dialog::BuildControl(const ControlTemplate& c) {
  QString text = QString::fromStdString(c.text);
  switch (c.kind) {
    case ControlKind::Label: {
      auto* label = new QLabel(text, this);
      label->setAlignment(AlignmentOf(c));
      if (c.sunken) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      return label;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(text, this);
      edit->setReadOnly(c.readOnly);
      edit->setAlignment(AlignmentOf(c));
      return edit;
    }
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(text, this);
      box->setStyleSheet(kGroupBoxStyle);
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      return box;
    }
    case ControlKind::ListView: {
      return new ListView(this);
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(text, this);
      button->setAutoDefault(false);
      button->setDefault(false);
      int id = c.id;
      connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
      return button;
    }
  }
  return nullptr;
}

int Dialog::RunModal() {
  ended_ = false;
  if (parentWidget()) setWindowModality(Qt::WindowModal);
  OnInitDialog();
  if (!ended_) {
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    if (showOnRun_) show();
    if (!ended_) loop.exec(QEventLoop::DialogExec);
  }
  return result();
}

void Dialog::EndDialog(int result) {
  ended_ = true;
  done(result);
}

void Dialog::closeEvent(QCloseEvent* event) {
  // The dialog decides in OnClose whether it ends; Qt must not close it.
  if (ended_) {
    event->accept();
    return;
  }
  event->ignore();
  if (inCloseHandler_) return;
  inCloseHandler_ = true;
  OnClose();
  inCloseHandler_ = false;
}

// The minimised state is left as it is: on X11, clearing it maps the window
// again, and a window hidden in the same breath stays on screen as an empty
// frame. ShowNormal clears it when the window is next shown.
void Dialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) OnMinimize();
}

void Dialog::ShowNormal() {
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

DialogHandle CreateDialogFromTemplate(int id) {
  DialogHandle dialog = nullptr;
  platform::RunOnUiThread([&] { dialog = new Dialog(id); });
  return dialog;
}

}  // namespace ui
