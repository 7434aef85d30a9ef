#include "selftest/output.hpp"

#include <cstdio>
#include <mutex>

namespace zavc::selftest {

void print_line(std::string_view text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace zavc::selftest
