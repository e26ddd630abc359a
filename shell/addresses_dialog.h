// "Adresses": the URL of every usable address of this server, each with a
// button that copies it, and the first as a QR code; modal over the main
// window, which opens it on a click in its IP field.
#pragma once

#include <string>
#include <vector>

#include "toolkit/dialog.h"

namespace brimfell {

constexpr int kAddressesDialogId = 211;
constexpr int kAddressUrlFields[] = {221, 222, 223, 224};
constexpr int kCopyUrlButtons[] = {241, 242, 243, 244};
constexpr int kQrCodeArea = 230;
constexpr int kAddressesNote = 229;
constexpr int kAddressesCloseButton = 228;
constexpr const char* kNoAddressText = "Aucune adresse réseau";

class QrCodeView;

class AddressesDialog : public ui::Dialog {
public:
  // urls: the list to show, the first as the QR code (only as many as the
  // template has fields; the note says how many are left out).
  AddressesDialog(QWidget* owner, std::vector<std::string> urls);

protected:
  void OnInitDialog() override;
  void OnCommand(int id) override;

private:
  std::vector<std::string> urls_;
  QrCodeView* code_ = nullptr;  // Owned by the dialog (Qt parent).
};

// The list for this server now: its port, its listeners, this machine's
// interfaces.
std::vector<std::string> CurrentAddressUrls();

// Opens the dialog over owner and returns once it is closed.
void ShowAddressesDialog(ui::DialogHandle owner);

}  // namespace brimfell
