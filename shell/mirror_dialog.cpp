// The mirror dialog's behaviour: it starts MirrorThread on the mirror's
// worker, cancels it through mirrorRunning, and outlives its window until that
// worker has ended, so the run never writes to a dialog that is gone.
#include "shell/mirror_dialog.h"

#include <atomic>
#include <string>

#include "mirror/mirror_address.h"
#include "mirror/mirror_state.h"
#include "mirror/mirror_worker.h"
#include "platform/files.h"
#include "platform/ui_thread.h"
#include "shell/application_icon.h"
#include "shell/mirror_fields.h"
#include "toolkit/dialog.h"

namespace brimfell {

namespace {

// The address is read with room to spare, so that one too long for the
// run's buffers arrives whole and is refused there rather than cut here.
constexpr int kAddressReadCapacity = 4 * platform::kMaxPath;

class MirrorDialog;

// State of the user-interface thread: the dialog whose worker is running,
// and the dialog that is open (the same one, unless a closed dialog's run is
// still winding down when the next one opens).
MirrorDialog* runningDialog = nullptr;
MirrorDialog* openDialog = nullptr;
std::atomic<int> lastRunIdentity{0};

// A run's identity: any number but 0, different from the one before.
int NextRunIdentity() {
  int identity = lastRunIdentity.fetch_add(1) + 1;
  return identity != 0 ? identity : lastRunIdentity.fetch_add(1) + 1;
}

class MirrorDialog : public ui::Dialog {
public:
  explicit MirrorDialog(QWidget* owner) : ui::Dialog(kMirrorDialogId, owner), fields_(this) {}

  // After the modal run: true when the dialog must stay for its worker.
  bool HandOverToWorker() {
    if (openDialog == this) openDialog = nullptr;
    abandoned_ = runningDialog == this;
    return abandoned_;
  }

protected:
  void OnInitDialog() override {
    setWindowIcon(ApplicationIcon());
    ui::SetControlText(this, kMirrorAddressField, defaultMirrorAddress);
    mirrorRunning = 0;
    mirrorTotalBytes = 0;
    openDialog = this;
    // A closed dialog's run that still ends keeps this one from starting another.
    ui::EnableControl(this, kMirrorStartButton, runningDialog == nullptr);
  }

  void OnCommand(int id) override {
    if (id == kMirrorStartButton) StartRun();
    else if (id == kMirrorCloseButton) CloseOrCancel();
    // Nothing else: Escape and Enter leave the dialog open.
  }

  // The close box ends the dialog at once, during a run too: the run is
  // cancelled and ends unseen.
  void OnClose() override {
    mirrorRunning = 0;
    EndDialog(0);
  }

private:
  void StartRun() {
    if (runningDialog) return;
    char address[kAddressReadCapacity];
    ui::GetControlText(this, kMirrorAddressField, address, sizeof address);
    runningDialog = this;
    ui::EnableControl(this, kMirrorStartButton, false);
    mirrorRunning = NextRunIdentity();  // Before the worker first looks at it.
    StartMirrorWorker(&fields_, address, [this] { OnWorkerEnded(); });
  }

  void CloseOrCancel() {
    if (mirrorRunning != 0) {
      mirrorRunning = 0;
      // The worker enables it again once it has stopped.
      ui::EnableControl(this, kMirrorCloseButton, false);
      return;
    }
    OnClose();
  }

  // On the user-interface thread, the worker's last act.
  void OnWorkerEnded() {
    runningDialog = nullptr;
    if (openDialog) ui::EnableControl(openDialog, kMirrorStartButton, true);
    if (abandoned_) delete this;
  }

  bool abandoned_ = false;  // Ended while its worker ran: the worker deletes it.
  MirrorFields fields_;     // What the run writes: this dialog's controls.
};

}  // namespace

ui::DialogHandle CreateMirrorDialog(ui::DialogHandle owner) {
  MirrorDialog* dialog = nullptr;
  platform::RunOnUiThread([&] { dialog = new MirrorDialog(owner); });
  return dialog;
}

void RunMirrorDialog(ui::DialogHandle dialog) {
  auto* mirror = static_cast<MirrorDialog*>(dialog);
  mirror->RunModal();
  if (!mirror->HandOverToWorker()) delete mirror;
}

void ShowMirrorDialog(ui::DialogHandle owner) { RunMirrorDialog(CreateMirrorDialog(owner)); }

bool MirrorWorkerActive() { return runningDialog != nullptr; }

}  // namespace brimfell
