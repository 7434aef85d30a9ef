/*
 * Binds each start-up mode to the function that runs it, without starting anything: window_areas()
 * and selftest_runtime() sit inside the lambdas, so they are called only when their own mode is.
 */
#include "app/entry_points.hpp"

#include "app/areas.hpp"
#include "console/console.hpp"
#include "gui/run.hpp"
#include "main/print_id.hpp"
#include "selftest/run.hpp"

namespace zavc::app {

main::EntryPoints entry_points() {
  main::EntryPoints e;
  e.print_id = [](const core::TestHooks& hooks) { return main::print_id(hooks); };
  e.console = [](const main::LaunchOptions& o) { return console::run(o); };
  e.gui = [](const main::LaunchOptions& o) { return gui::run(o, window_areas()); };
  e.selftest = [](const core::TestHooks& hooks) {
    return selftest::block_on_selftest(selftest::selftest_runtime(), hooks);
  };
  return e;
}

}  // namespace zavc::app
