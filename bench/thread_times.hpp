// Small pieces the service benches share: what a group of this process's
// threads did so far, a comma-separated list of counts, and pinning threads
// to a set of CPUs (so a bench's clients do not take the server's).
#pragma once

#include <dirent.h>
#include <sched.h>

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

// "7-10" or "7,9,11-12" -> those CPUs; empty on a malformed list.
inline std::vector<int> parse_cpus(const char* s) {
  std::vector<int> v;
  for (const char* p = s; *p;) {
    char* end = nullptr;
    long a = std::strtol(p, &end, 10);
    if (end == p || a < 0) return {};
    long b = a;
    if (*end == '-') {
      p = end + 1;
      b = std::strtol(p, &end, 10);
      if (end == p || b < a) return {};
    }
    for (long c = a; c <= b; ++c) v.push_back(static_cast<int>(c));
    if (*end == '\0') break;
    if (*end != ',') return {};
    p = end + 1;
  }
  return v;
}

inline cpu_set_t cpu_set_of(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return set;
}

// Pins the calling thread to `cpus`; the threads it starts later inherit
// the set, so pinning before a runtime starts pins its workers.
inline bool pin_this_thread(const std::vector<int>& cpus) {
  if (cpus.empty()) return true;
  cpu_set_t set = cpu_set_of(cpus);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace zavc::bench
