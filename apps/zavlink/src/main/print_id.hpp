// --print-id: start the node just long enough for the server to confirm
// this device's ID, print it (or why there is none) and end.
#pragma once

#include <filesystem>
#include <string>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/net/client.hpp"

namespace zavc::main {

struct PrintIdTimings {
  core::Duration id_wait = std::chrono::seconds(20);
  core::Duration close_wait = std::chrono::seconds(2);
};

struct PrintIdOptions {
  PrintIdTimings timings;
  bool no_relay = false;  // the start-up's ZAVC_NO_RELAY
};

// The ID text, or the error ("сервер не ответил" when none came in time).
core::Task<Result<std::string>> fetch_own_id(std::filesystem::path data_dir, PrintIdOptions options = {});

// Prints "ID ddd-ddd-ddd" or "ERR …" on standard output; returns 0 or 1.
int print_id(const core::TestHooks& hooks);

}  // namespace zavc::main
