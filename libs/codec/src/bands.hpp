// Work split in bands of rows: the calling thread does band 0, one short
// thread each of the others.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace zavc::codec {

// work(i) for every i below n; work must not throw. A band whose thread
// cannot start runs on the caller.
template <class F>
void run_bands(std::size_t n, const F& work) {
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (std::size_t i = 1; i < n; ++i) {
    try {
      threads.emplace_back([&work, i] { work(i); });
    } catch (const std::system_error&) {
      work(i);
    }
  }
  if (n > 0) work(0);
  for (auto& t : threads) t.join();
}

}  // namespace zavc::codec
