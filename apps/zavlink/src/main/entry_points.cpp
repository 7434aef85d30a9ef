/*
 * Binds each launch mode to the module that carries it out; the lambdas delay all work, so
 * gui::window_modules(), for one, runs only when the window entry is called.
 */
#include "main/entry_points.hpp"

#include "audio/call_audio.hpp"
#include "console/console.hpp"
#include "gui/run.hpp"
#include "gui/window_modules.hpp"
#include "main/print_id.hpp"
#include "main/selftest_runner.hpp"

namespace zavc::main {

EntryPoints entry_points() {
  EntryPoints e;
  e.print_id = [] { return print_id(); };
  e.install_test_audio = [](const core::TestHooks& hooks) { app_audio::install_test_source(hooks); };
  e.console = [](const LaunchOptions& o) { return console::run(o); };
  e.gui = [](const LaunchOptions& o) { return gui::run(o, gui::window_modules()); };
  e.selftest = [] { return block_on_selftest(selftest_runtime()); };
  return e;
}

}  // namespace zavc::main
