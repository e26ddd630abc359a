// The listener's failure causes as lines on standard error.
#include "server/engine/listen_failure.h"

#include <unistd.h>
#include <climits>
#include <cstdio>

namespace brimfell {

namespace {

constexpr int kFirstUnprivilegedPort = 1024;  // Below it a bind needs CAP_NET_BIND_SERVICE.
constexpr int kSuggestedPort = 8080;

// The running program's own file, for a setcap command that can be pasted.
std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "brimfell";
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace

std::string ListenFailureText(platform::SocketError cause, int port, const std::string& program) {
  char text[1024];
  switch (cause) {
    case platform::SocketError::AccessDenied:
      std::snprintf(text, sizeof text,
                    "Port %d : permission refusée. Un port inférieur à %d demande la capacité "
                    "CAP_NET_BIND_SERVICE ; pour la donner : sudo setcap cap_net_bind_service=+ep %s "
                    "(ou prenez un port libre au-dessus de %d, par exemple --port %d).",
                    port, kFirstUnprivilegedPort, program.c_str(), kFirstUnprivilegedPort - 1, kSuggestedPort);
      break;
    case platform::SocketError::AddressInUse:
      std::snprintf(text, sizeof text,
                    "Port %d : déjà utilisé par un autre programme ; nouvel essai dès qu'il sera libre.", port);
      break;
    case platform::SocketError::AddressUnavailable:
      std::snprintf(text, sizeof text,
                    "Port %d : une adresse d'écoute demandée (--bind ou réglage \"bind\") n'est pas celle de "
                    "cette machine ; nouvel essai dès qu'elle existera.",
                    port);
      break;
    default: std::snprintf(text, sizeof text, "Port %d : impossible de mettre le socket en écoute.", port); break;
  }
  return text;
}

void ListenFailureReport::Note(platform::SocketError cause, int port) {
  if (told_ && cause == last_ && port == lastPort_) return;
  told_ = true;
  last_ = cause;
  lastPort_ = port;
  std::fprintf(stderr, "%s\n", ListenFailureText(cause, port, ProgramPath()).c_str());
}

}  // namespace brimfell
