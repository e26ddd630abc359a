// QR codes through libqrencode, painted module by module.
#include "shell/qr_code_view.h"

#include <qrencode.h>

#include <QPainter>

namespace brimfell {

namespace {

// The blank border a reader needs around the symbol, in modules (the
// standard's four).
constexpr int kQuietZone = 4;

}  // namespace

std::vector<bool> EncodeQrCode(const std::string& text, int* width) {
  *width = 0;
  // Medium correction: a phone reads it from a screen with glare; 8-bit mode
  // keeps every byte of a URL (a zone name included) as it is.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code) return {};
  std::vector<bool> modules(static_cast<size_t>(code->width) * code->width);
  for (size_t i = 0; i < modules.size(); ++i) modules[i] = (code->data[i] & 1) != 0;
  *width = code->width;
  QRcode_free(code);
  return modules;
}

void QrCodeView::SetText(const std::string& text) {
  modules_ = EncodeQrCode(text, &width_);
  update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (width_ == 0) return;
  int side = width_ + 2 * kQuietZone;
  int module = std::max(1, std::min(this->width(), height()) / side);
  int left = (this->width() - module * side) / 2 + kQuietZone * module;
  int top = (height() - module * side) / 2 + kQuietZone * module;
  for (int y = 0; y < width_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (modules_[static_cast<size_t>(y) * width_ + x])
        painter.fillRect(left + x * module, top + y * module, module, module, Qt::black);
    }
  }
}

}  // namespace brimfell
