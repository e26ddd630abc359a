// The answers' clock over the system's real-time clock.
#include "server/engine/answer_clock.h"

#include <ctime>

#include "server/engine/server_state.h"

namespace brimfell {

int64_t AnswerClockSeconds() {
  int64_t held = heldClockSeconds.load(std::memory_order_relaxed);
  return held != 0 ? held : static_cast<int64_t>(std::time(nullptr));
}

}  // namespace brimfell
