// A build whose program never runs, for the update's end-to-end cases: it
// carries a version stamp, as a published program does, and then dies at
// once: aborted (ZAVC_BROKEN_ABORT), with exit code 1 (ZAVC_BROKEN_EXIT), or
// before main as the loader misses a library of its (ZAVC_BROKEN_LIBRARY,
// linked to one that is not beside the copy a bundle holds).
#include <cstdio>
#include <cstdlib>

#include "zavc/update/manifest.hpp"

extern "C" {
[[gnu::used]] char zavc_version_stamp[zavc::update::k_version_stamp_size] = "zavc-version=0.30.0";
#ifdef ZAVC_BROKEN_LIBRARY
int zavc_gone_library_answer();
#endif
}

int main() {
#if defined(ZAVC_BROKEN_ABORT)
  std::abort();
#elif defined(ZAVC_BROKEN_EXIT)
  std::fputs("zavlink: не запускаюсь\n", stderr);
  return 1;
#elif defined(ZAVC_BROKEN_LIBRARY)
  return zavc_gone_library_answer();
#endif
}
