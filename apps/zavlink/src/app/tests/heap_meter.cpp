// Preloaded into a program under test: writes the bytes its heap holds to the
// file named by ZAVC_HEAP_METER, ten times a second. Resident memory also
// counts what the allocator keeps in its free lists (the sanitizers' most of
// all), so a figure of what the program keeps comes from the allocator.
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Counter = std::size_t (*)();

std::size_t held(Counter sanitizer) {
  if (sanitizer != nullptr) return sanitizer();
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

void* meter(void* arg) {
  const std::string path = *static_cast<std::string*>(arg);
  const std::string part = path + ".part";
  auto sanitizer = reinterpret_cast<Counter>(::dlsym(RTLD_DEFAULT, "__sanitizer_get_current_allocated_bytes"));
  for (;;) {
    if (std::FILE* f = std::fopen(part.c_str(), "w")) {
      std::fprintf(f, "%zu\n", held(sanitizer));
      std::fclose(f);
      std::rename(part.c_str(), path.c_str());
    }
    ::usleep(100000);
  }
  return nullptr;
}

__attribute__((constructor)) void start() {
  const char* path = std::getenv("ZAVC_HEAP_METER");
  if (path == nullptr || *path == '\0') return;
  // A global, so that nothing of the meter shows as a leak at exit.
  static std::string arg;
  arg = path;
  // The programs this one starts are not measured.
  ::unsetenv("ZAVC_HEAP_METER");
  ::unsetenv("LD_PRELOAD");
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  ::pthread_create(&thread, &attr, meter, &arg);
  ::pthread_attr_destroy(&attr);
}

}  // namespace
