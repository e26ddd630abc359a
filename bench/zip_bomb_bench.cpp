// Timing program of the ZIP bomb benchmark: extracts one archive's first member
// as the mirror run does and prints the result, wall and CPU time and the peak
// memory of the process. Built by bench/zip_bomb.sh against two revisions.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "archive/zip_extract.h"

namespace {

// The extraction's 1 or 0, whether it answers with the number itself or with
// a result that carries it.
template <class Result>
int Extracted(const Result& result) {
  if constexpr (std::is_integral_v<Result>) {
    return result;
  } else {
    return result.extracted;
  }
}

double Seconds(const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zip_bomb_bench ARCHIVE\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  char tempName[platform::kMaxPath];
  int result = Extracted(brimfell::ExtractFirstMember(argv[1], tempName));
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long long written = -1;
  struct stat st;
  if (result == 1 && stat(tempName, &st) == 0) written = st.st_size;
  if (result == 1) unlink(tempName);
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%d %.4f %.4f %.1f %lld\n", result, wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
              usage.ru_maxrss / 1024.0, written);
  return 0;
}
