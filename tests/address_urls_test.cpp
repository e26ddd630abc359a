// The URLs the "Adresses" dialog gives, as a table of machines (one
// interface, several, IPv6 only, link-local only, none), and the dialog
// itself: the fields, the copy buttons, and a QR code that a reader decodes
// to the first URL.
#include "shell/address_urls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPushButton>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/addresses_dialog.h"
#include "shell/qr_code_view.h"
#include "tests/test_support.h"

namespace brimfell {
namespace {

// Builds interface entries from text and checks the URLs AddressUrls gives for them, then hands
// fixed URLs to the dialog and checks what it shows, copies and draws. On parses through the
// platform's own parser, so a mistyped test address fails there with the address printed. An entry
// is marked loopback by its interface name "lo", not by its address. The dialog test uses Decoded
// to turn the drawn widget into a picture and have an outside program read it back.
platform::InterfaceAddress On(const char* interfaceName, const char* address, bool up = true) {
  platform::InterfaceAddress entry;
  EXPECT_TRUE(platform::ParseIpAddress(address, &entry.address)) << address;
  entry.interfaceName = interfaceName;
  entry.up = up;
  entry.loopback = std::string(interfaceName) == "lo";
  return entry;
}

TEST(AddressUrls, LanFirstLinkLocalAndLoopbackOnlyWhenNothingElse) {
  const auto lo4 = On("lo", "127.0.0.1"), lo6 = On("lo", "::1");
  const auto lan4 = On("wlan0", "192.168.1.20"), lan6 = On("wlan0", "2001:db8::20");
  // The zone in link6 is lo while its interface is wlan0. The expected URL carries %lo, so the
  // zone must come from the address, not from the entry's name.
  const auto link6 = On("wlan0", "fe80::1%lo"), link4 = On("eth0", "169.254.7.7");
  ListenScope every;
  const struct {
    const char* what;
    std::vector<platform::InterfaceAddress> interfaces;
    int port;
    ListenScope scope;
    std::vector<std::string> urls;
  } cases[] = {
      {"one interface", {lo4, lan4}, 80, every, {"http://192.168.1.20/"}},
      {"several, IPv4 before IPv6, link-local left out",
       {lo4, lo6, lan6, link6, lan4, On("eth0", "10.0.0.5")},
       80,
       every,
       {"http://192.168.1.20/", "http://10.0.0.5/", "http://[2001:db8::20]/"}},
      {"another port", {lan4, lan6}, 8080, every, {"http://192.168.1.20:8080/", "http://[2001:db8::20]:8080/"}},
      {"IPv6 only", {lo6, lan6, link6}, 80, every, {"http://[2001:db8::20]/"}},
      {"link-local only", {lo4, lo6, link6, link4}, 80, every, {"http://[fe80::1%lo]/", "http://169.254.7.7/"}},
      {"loopback only", {lo4, lo6}, 80, every, {"http://127.0.0.1/", "http://[::1]/"}},
      {"an interface that is down", {lo4, On("eth1", "192.168.9.9", false)}, 80, every, {"http://127.0.0.1/"}},
      {"none", {}, 80, every, {}},
      {"listening on one address",
       {lo4, lan4, On("eth0", "10.0.0.5")},
       80,
       ListenScope{false, {lan4.address}},
       {"http://192.168.1.20/"}},
      {"listening on :: alone",
       {lo4, lan4, lan6},
       80,
       ListenScope{false, {platform::AnyIpv6Address()}},
       {"http://[2001:db8::20]/"}},
      {"listening on loopback alone", {lo4, lan4}, 80, ListenScope{false, {lo4.address}}, {"http://127.0.0.1/"}},
  };
  // Vectors compare element by element, so order counts too: in the second case lan4 stands after
  // lan6 in the input but must come out first.
  for (const auto& c : cases) {
    EXPECT_EQ(AddressUrls(c.interfaces, c.port, c.scope), c.urls) << c.what;
  }
}

// The code as a reader sees it: the view drawn, saved as a picture, read by
// zbarimg (zbar-tools), the decoder a phone's camera application is built on.
std::string Decoded(QWidget* view, const std::string& folder) {
  std::string picture = folder + "/code.png";
  // No URL equals this text, so a failed save shows up as such in the caller's comparison.
  if (!view->grab().toImage().save(QString::fromStdString(picture))) return "(not saved)";
  // With --raw the output is the bare content without the name of the code type, so it can be
  // compared with the URL directly.
  std::string command = "zbarimg --quiet --raw " + picture + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) ::pclose(pipe);
  // The decoder ends its text with a newline. Only one is taken off, so a second code in the
  // picture would still spoil the comparison.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(AddressesDialog, ShowsEachUrlCopiesItAndDrawsTheFirstAsAReadableCode) {
  if (!testsupport::MissingTool({"zbarimg"}).empty()) GTEST_SKIP() << "zbarimg is missing: sh deps.sh test";
  testsupport::ScratchFolder folder;
  const std::vector<std::string> urls = {"http://192.168.1.20:8080/", "http://[fe80::1%wlan0]:8080/"};
  AddressesDialog dialog(nullptr, urls);
  dialog.show();
  // RunModal blocks until the dialog ends, so the call that ends it is queued beforehand and runs
  // once the event loop turns.
  QMetaObject::invokeMethod(
      &dialog, [&] { dialog.EndDialog(0); }, Qt::QueuedConnection);
  dialog.RunModal();
  EXPECT_EQ(testsupport::ControlText(&dialog, kAddressUrlFields[0]), urls[0]);
  EXPECT_EQ(testsupport::ControlText(&dialog, kAddressUrlFields[1]), urls[1]);
  // The dialog has ended by now; isVisibleTo tells whether the button would show if its dialog
  // did.
  EXPECT_FALSE(dialog.Control(kCopyUrlButtons[2])->isVisibleTo(&dialog)) << "no third address, no third button";
  qobject_cast<QPushButton*>(dialog.Control(kCopyUrlButtons[1]))->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), urls[1]);
  auto* code = dialog.findChild<QWidget*>("qrCode");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(Decoded(code, folder.path()), urls[0]);
  // Drawn three times as large, it is still whole modules: still read.
  code->resize(code->width() * 3, code->height() * 3);
  EXPECT_EQ(Decoded(code, folder.path()), urls[0]);
}

}  // namespace
}  // namespace brimfell
