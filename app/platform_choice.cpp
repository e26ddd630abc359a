// The platform list for the toolkit, and what is said when it falls back.
#include "app/platform_choice.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brimfell {

namespace {

// The choice whose start the message handler is holding (one per process).
PlatformChoice* holding = nullptr;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

PlatformChoice::PlatformChoice() {
  if (IsSet("QT_QPA_PLATFORM")) return;  // The user's own choice, kept as it is.
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return;
  }
  // The toolkit tries each in turn; a display it cannot reach would otherwise
  // abort the program. A Wayland session's display comes first, as the
  // toolkit would have chosen it.
  const char* session = std::getenv("XDG_SESSION_TYPE");
  bool wayland = IsSet("WAYLAND_DISPLAY") && session && std::strcmp(session, "wayland") == 0;
  setenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb;offscreen" : "xcb;offscreen", 1);
  fallback_ = true;
  holding = this;
  previous_ = qInstallMessageHandler(Hold);
}

PlatformChoice::~PlatformChoice() {
  if (holding == this) Started();
}

void PlatformChoice::Hold(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && holding && holding->previous_) holding->previous_(type, context, message);
  if (holding) holding->held_.push_back(message.toStdString());
}

void PlatformChoice::Started() {
  if (holding != this) return;
  holding = nullptr;
  qInstallMessageHandler(previous_);
  if (fallback_ && QGuiApplication::platformName() == "offscreen") {
    const char* display = IsSet("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "L'écran %s ne répond pas : Brimfell tourne sans fenêtre.\n", display);
    return;
  }
  for (const std::string& message : held_) std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace brimfell
