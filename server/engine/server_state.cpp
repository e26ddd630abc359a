// Definitions of the server engine's process-wide state.
#include "server/engine/server_state.h"

#include "server/engine/access_log.h"
#include "server/engine/network.h"
#include "server/engine/service_announcer.h"
#include "server/http/request_head.h"

namespace brimfell {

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
SocketEventRing* ring = nullptr;
std::thread worker;
std::atomic<bool> workerActive{false};
uint32_t acceptedGeneration = 0;
std::atomic<int64_t> requestTimeoutMilliseconds{int64_t{kRequestTimeoutSeconds} * 1000};
std::thread sweeper;
std::mutex sweeperLock;
std::condition_variable sweeperWake;
bool sweeperStop = false;
std::atomic<bool> sweepDue{false};
std::atomic<int64_t> heldClockSeconds{0};
std::atomic<uint32_t> largestServedSocket{kMaxReportedSocket};
std::unique_ptr<AccessLog> accessLog;
std::atomic<bool> accessLogReopenDue{false};
std::unique_ptr<ServiceAnnouncer> serviceAnnouncer;
std::thread startupThread;
std::atomic<bool> startupActive{false};

}  // namespace brimfell
