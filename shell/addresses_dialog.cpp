// AddressesDialog over template 211.
#include "shell/addresses_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>

#include "server/engine/server_state.h"
#include "shell/address_urls.h"
#include "shell/qr_code_view.h"

namespace brimfell {

AddressesDialog::AddressesDialog(QWidget* owner, std::vector<std::string> urls)
    : ui::Dialog(kAddressesDialogId, owner), urls_(std::move(urls)) {
  // The QR code takes the place and size of its frame in the template.
  if (QWidget* area = Control(kQrCodeArea)) {
    // The dialog is the view's Qt parent and deletes it.
    code_ = new QrCodeView(this);
    // One pixel in on each side: a 100 by 100 frame gets a 98 by 98 view.
    code_->setGeometry(area->geometry().adjusted(1, 1, -1, -1));
    code_->setObjectName("qrCode");
  }
}

void AddressesDialog::OnInitDialog() {
  constexpr size_t kFields = std::size(kAddressUrlFields);
  for (size_t i = 0; i < kFields; ++i) {
    bool shown = i < urls_.size();
    ui::SetControlText(this, kAddressUrlFields[i], shown ? urls_[i].c_str() : "");
    // Fields and copy buttons are paired by index, so both arrays must keep the same order and
    // length.
    if (QWidget* copy = Control(kCopyUrlButtons[i])) copy->setVisible(shown);
    // The first field stays visible without a URL because it then carries kNoAddressText. That
    // text is set after the loop, which would otherwise blank it.
    if (QWidget* field = Control(kAddressUrlFields[i])) field->setVisible(shown || i == 0);
  }
  if (urls_.empty()) ui::SetControlText(this, kAddressUrlFields[0], kNoAddressText);
  std::string note = urls_.empty() ? "" : "Le code QR ouvre la première adresse.";
  // The test also keeps the unsigned subtraction from wrapping. If there were 4 fields, 6 URLs
  // would be noted as 2 more.
  if (urls_.size() > kFields) note += " (" + std::to_string(urls_.size() - kFields) + " autres non montrées)";
  ui::SetControlText(this, kAddressesNote, note.c_str());
  if (code_) code_->SetText(urls_.empty() ? "" : urls_[0]);
}

void AddressesDialog::OnCommand(int id) {
  if (id == kAddressesCloseButton) {
    EndDialog(0);
    return;
  }
  for (size_t i = 0; i < std::size(kCopyUrlButtons); ++i) {
    // A row beyond the list has a button id but no URL, hence the second test.
    if (id == kCopyUrlButtons[i] && i < urls_.size())
      QApplication::clipboard()->setText(QString::fromStdString(urls_[i]));
  }
  // Enter and Escape do nothing, as in the other dialogs.
}

std::vector<std::string> CurrentAddressUrls() {
  return AddressUrls(platform::ListInterfaceAddresses(), listenPort.load(), CurrentListenScope());
}

void ShowAddressesDialog(ui::DialogHandle owner) {
  // The list is taken once, here; a later change of address shows only when the dialog is opened
  // again.
  AddressesDialog dialog(owner, CurrentAddressUrls());
  dialog.RunModal();
}

}  // namespace brimfell
