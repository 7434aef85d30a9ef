// The --selftest mode: the self-test scenario, and the driver that runs it
// to its end on a runtime of its own.
#pragma once

#include <memory>

#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/test_hooks.hpp"

namespace zavc::selftest {

struct Setup;

// The whole scenario; it prints its own progress.
core::Task<Result<void>> run();
// The same with a test's stand-ins (selftest/setup.hpp).
core::Task<Result<void>> run(Setup setup);

// Drives selftest::run with the start-up's test switches on the calling
// thread until it completes, then shuts the runtime down (tasks still
// running are ended, blocking threads joined).
Result<void> block_on_selftest(std::unique_ptr<core::Runtime> runtime, const core::TestHooks& hooks);

// One worker per processor core, as the self-test wants.
std::unique_ptr<core::Runtime> selftest_runtime();

}  // namespace zavc::selftest
