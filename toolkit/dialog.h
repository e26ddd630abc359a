// A dialog built from a numbered template: controls addressed by number,
// commands and listeners' notifications delivered to virtual handlers, and a modal run
// that keeps every other window of the thread served.
#pragma once

#include <QDialog>
#include <map>

#include "platform/sockets.h"
#include "toolkit/controls.h"
#include "toolkit/dialog_template.h"

namespace ui {

constexpr int kCommandOk = 1;      // Raised by Enter.
constexpr int kCommandCancel = 2;  // Raised by Escape.

// A template's font face at points, drawn with a substitute of the same
// proportions sized to the widths it had: the templates' faces have no file
// of their own here.
QFont TemplateFont(const char* face, int points);

// The window flags of a dialog of that template: the boxes it names, no other.
Qt::WindowFlags WindowFlagsFor(const DialogTemplate& t);

class Dialog : public QDialog {
public:
  // Builds the template's controls; the dialog starts hidden.
  explicit Dialog(int templateId, QWidget* owner = nullptr);

  QWidget* Control(int id) const;  // Null when the template has no such control.
  const DialogTemplate& Template() const { return template_; }
  int DialogUnitsToPixelsX(int units) const;
  int DialogUnitsToPixelsY(int units) const;

  // Calls OnInitDialog, shows the dialog unless it hid itself there, and runs
  // until EndDialog. Requests of other threads go on being carried out
  // meanwhile.
  int RunModal();
  void EndDialog(int result);
  bool Ended() const { return ended_; }
  // Shows the window in its normal state, also after it was minimised.
  void ShowNormal();

protected:
  virtual void OnInitDialog() {}
  // Called from OnInitDialog: RunModal then does not show the window.
  void StayHidden() { showOnRun_ = false; }
  virtual void OnCommand(int /*id*/) {}
  virtual void OnClose() { EndDialog(0); }  // Close box, Alt+F4.
  // Minimise box: the window is minimised already; a handler may hide it.
  virtual void OnMinimize() {}

  void reject() override { OnCommand(kCommandCancel); }
  void accept() override { OnCommand(kCommandOk); }
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void PlaceAsTemplateSays();
  void BuildControls();
  QWidget* BuildControl(const ControlTemplate& c);

  DialogTemplate template_;
  std::map<int, QWidget*> controls_;  // Owned by Qt as children of the dialog.
  int unitX_ = 1;                     // Average character width in pixels.
  int unitY_ = 1;                     // Character height in pixels.
  bool ended_ = false;
  bool inCloseHandler_ = false;
  bool showOnRun_ = true;
};

// A plain dialog of template id, hidden, for hosts and tests that need the
// controls without any behaviour; the caller owns it.
DialogHandle CreateDialogFromTemplate(int id);

}  // namespace ui
