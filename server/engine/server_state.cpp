// Definitions of the server engine's process-wide state.
#include "server/engine/server_state.h"

#include "server/engine/access_log.h"
#include "server/engine/network.h"
#include "server/engine/server_worker.h"
#include "server/engine/request_handler.h"
#include "server/engine/service_announcer.h"
#include "server/http/request_head.h"

namespace brimfell {

// Gives the engine's shared variables their storage and the values they hold until the command
// line, StartServer, start-up or a test writes them.
int serverEnabled = 1;
std::atomic<int> quitRequested{0};
std::atomic<int> listenPort{kDefaultPort};
bool portFromCommandLine = false;
std::string folderFromCommandLine;
std::vector<std::string> bindFromCommandLine;
std::string accessLogFromCommandLine;
ServerHost* serverHost = nullptr;
ListenerRecord* listeners = nullptr;
SocketRecord** socketTable = nullptr;
// Widened before the multiplication, so the product from seconds to milliseconds is computed in 64
// bits.
std::atomic<int64_t> requestTimeoutMilliseconds{int64_t{kRequestTimeoutSeconds} * 1000};
std::atomic<int64_t> keepAliveIdleMilliseconds{int64_t{kKeepAliveIdleSeconds} * 1000};
std::atomic<int> maxRequestsPerConnection{kMaxRequestsPerConnection};
std::atomic<int64_t> heldClockSeconds{0};
std::atomic<uint32_t> largestServedSocket{kMaxReportedSocket};
// Destroying this pointer needs the complete AccessLog, which the header only forward-declares;
// hence the include above, as for the workers and the announcer.
std::unique_ptr<AccessLog> accessLog;
std::vector<std::unique_ptr<WorkerRecord>> workers;
std::atomic<bool> largeSocketReported{false};
std::atomic<bool> accessLogReopenDue{false};
std::unique_ptr<ServiceAnnouncer> serviceAnnouncer;
// Must be joined before static destruction: destroying a std::thread that is still joinable
// terminates the process.
std::thread startupThread;
std::atomic<bool> startupActive{false};

}  // namespace brimfell
