// A build whose program never runs, for the update's end-to-end cases: it
// carries a version stamp, as a published program does, and then dies:
// aborted at once (ZAVC_BROKEN_ABORT), with exit code 1 (ZAVC_BROKEN_EXIT),
// before main as the loader misses a library of its (ZAVC_BROKEN_LIBRARY,
// linked to one that is not beside the copy a bundle holds), or aborted
// after it said it runs, once the version that started it has ended
// (ZAVC_BROKEN_LATE).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "zavc/update/manifest.hpp"

extern "C" {
[[gnu::used]] char zavc_version_stamp[zavc::update::k_version_stamp_size] = "zavc-version=0.30.0";
#ifdef ZAVC_BROKEN_LIBRARY
int zavc_gone_library_answer();
#endif
}

int main(int argc, char** argv) {
#if defined(ZAVC_BROKEN_ABORT)
  std::abort();
#elif defined(ZAVC_BROKEN_EXIT)
  std::fputs("zavlink: не запускаюсь\n", stderr);
  return 1;
#elif defined(ZAVC_BROKEN_LIBRARY)
  return zavc_gone_library_answer();
#elif defined(ZAVC_BROKEN_LATE)
  long old = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--started-fd") == 0) (void)!::write(std::atoi(argv[i + 1]), "started\n", 8);
    if (std::strcmp(argv[i], "--wait-pid") == 0) old = std::atol(argv[i + 1]);
  }
  for (int i = 0; i < 200 && old > 0 && ::kill(static_cast<pid_t>(old), 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::abort();
#endif
}
