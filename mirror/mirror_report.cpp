// The words of a run's summary, for the log's last line and the window's box.
#include "mirror/mirror_report.h"

#include <cstdio>

namespace brimfell {

void MirrorTally::Describe(char* out, size_t size) const {
  std::snprintf(out, size, "%d reçus, %d supprimés, %d erreurs", stored.load(), removed.load(), failed.load());
}

}  // namespace brimfell
