// Small pieces the service benches share: what a group of this process's
// threads did so far, and a comma-separated list of counts.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace zavc::bench {

// From the kernel's schedstat: time on a CPU and time runnable but waiting
// for one (a busy machine), in seconds, summed over the threads whose name
// starts with `prefix`. The rest of the wall time they slept: idle, or
// blocked on a lock.
struct ThreadTimes {
  double running = 0;
  double waiting = 0;
};

inline ThreadTimes thread_times(std::string_view prefix) {
  ThreadTimes t;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return t;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (!comm.starts_with(prefix)) continue;
    unsigned long long run_ns = 0, wait_ns = 0;
    std::ifstream(base + "/schedstat") >> run_ns >> wait_ns;
    t.running += static_cast<double>(run_ns) / 1e9;
    t.waiting += static_cast<double>(wait_ns) / 1e9;
  }
  closedir(dir);
  return t;
}

// "1,2,4,8" -> {1, 2, 4, 8}; each at least 1.
inline std::vector<int> parse_list(const char* s) {
  std::vector<int> v;
  for (const char* p = s; *p;) {
    v.push_back(std::max(1, std::atoi(p)));
    p = std::strchr(p, ',');
    if (!p) break;
    ++p;
  }
  return v;
}

}  // namespace zavc::bench
