// How many cores this process may run on, as the threads of a call count
// them.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include <Rinternals.h>

#include "cores.h"

namespace {

// "false" in any case, which turns _R_CHECK_LIMIT_CORES_ off.
bool is_false(const char* text) {
  const char* word = "false";
  for (; *text != '\0' && *word != '\0'; ++text, ++word)
    if (std::tolower(static_cast<unsigned char>(*text)) != *word) return false;
  return *text == '\0' && *word == '\0';
}

}  // namespace

// The cores this process may run on: those of its CPU affinity mask (as
// taskset sets it) where the system has one, and at most 2 under R CMD
// check's _R_CHECK_LIMIT_CORES_, as parallel::mclapply() counts them.
int tavrel::machine_cores() {
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) cores = std::max(1, CPU_COUNT(&mask));
#endif
  const char* limit = std::getenv("_R_CHECK_LIMIT_CORES_");
  if (limit != nullptr && *limit != '\0' && !is_false(limit)) cores = std::min(cores, 2);
  return cores;
}

// The threads this process may run at once (at least 1).
extern "C" SEXP tavrel_cores() { return Rf_ScalarInteger(tavrel::machine_cores()); }
