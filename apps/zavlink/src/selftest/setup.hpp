// Stand-ins a test puts in place of the run's own answers; each one left
// empty keeps the run's own.
#pragma once

#include <functional>

#include "zavc/files/host_receive.hpp"
#include "zavc/core/test_hooks.hpp"

namespace zavc::selftest {

struct Setup {
  // Whether the person at the host is asked about this connection request
  // (the run's own: every one); one not asked is admitted as before.
  std::function<bool()> host_asks;
  // The host's answer to file questions (the run's own: every one accepted).
  host::FilesHook host_files;
  // The start-up's test switches (relay, pacing, acknowledgements).
  core::TestHooks hooks;
};

}  // namespace zavc::selftest
