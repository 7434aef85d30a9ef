// CPU sets for benches that keep a service and its load on different CPUs:
// "11-14" or "7,9-10" parsed into a set, and the calling thread pinned to
// one. A thread starts with its creator's set, so pinning the calling thread
// before a runtime is made pins all of that runtime's threads, with no race
// against their start.
#pragma once

#include <sched.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace zavc::bench {

struct CpuSet {
  cpu_set_t set;
  int count = 0;
};

// Nullopt for a malformed list or a CPU past the set's size.
inline std::optional<CpuSet> parse_cpus(std::string_view s) {
  CpuSet c;
  CPU_ZERO(&c.set);
  while (!s.empty()) {
    const auto comma = s.find(',');
    std::string_view part = s.substr(0, comma);
    s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    const auto dash = part.find('-');
    auto number = [](std::string_view n) -> int {
      if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string_view::npos) return -1;
      return std::atoi(std::string(n).c_str());
    };
    const int lo = number(part.substr(0, dash));
    const int hi = dash == std::string_view::npos ? lo : number(part.substr(dash + 1));
    if (lo < 0 || hi < lo || hi >= CPU_SETSIZE) return std::nullopt;
    for (int i = lo; i <= hi; ++i) {
      if (!CPU_ISSET(i, &c.set)) ++c.count;
      CPU_SET(i, &c.set);
    }
  }
  if (c.count == 0) return std::nullopt;
  return c;
}

// False when the kernel refused (a CPU outside what the process may use).
inline bool pin_this_thread(const CpuSet& c) { return sched_setaffinity(0, sizeof(c.set), &c.set) == 0; }
// No set given: the thread stays where it may run.
inline bool pin_this_thread(const std::optional<CpuSet>& c) { return !c || pin_this_thread(*c); }

}  // namespace zavc::bench
