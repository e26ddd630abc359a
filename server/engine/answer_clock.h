// The one clock of the answers: the Date every head carries and the latest
// Last-Modified a file may announce come from the same reading.
#pragma once

#include <cstdint>

namespace brimfell {

// Now in Unix seconds: the system's clock, or the second a test holds.
int64_t AnswerClockSeconds();

}  // namespace brimfell
