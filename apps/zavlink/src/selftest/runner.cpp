/*
 * Runs the self-test on the calling thread and frees its runtime before handing the result back.
 */
#include "selftest/run.hpp"

#include <algorithm>
#include <thread>

#include "selftest/setup.hpp"

namespace zavc::selftest {

Result<void> block_on_selftest(std::unique_ptr<core::Runtime> runtime, const core::TestHooks& hooks) {
  Setup setup;
  setup.hooks = hooks;
  Result<void> result = core::block_on(runtime->executor(), run(std::move(setup)));
  runtime->shutdown();
  runtime.reset();
  return result;
}

std::unique_ptr<core::Runtime> selftest_runtime() {
  // hardware_concurrency may return 0 when the count is unknown; one worker is used then.
  int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::make_unique<core::Runtime>(workers);
}

}  // namespace zavc::selftest
