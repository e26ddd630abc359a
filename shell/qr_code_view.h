// A QR code of one text (libqrencode), drawn in whole pixels per module with
// its quiet zone, so that it is sharp at any size a camera reads it from.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

namespace brimfell {

// The modules of text's symbol, row by row (true: dark), its side in *width;
// empty when it cannot be encoded.
std::vector<bool> EncodeQrCode(const std::string& text, int* width);

class QrCodeView : public QWidget {
public:
  explicit QrCodeView(QWidget* parent) : QWidget(parent) {}
  void SetText(const std::string& text);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::vector<bool> modules_;
  int width_ = 0;
};

}  // namespace brimfell
