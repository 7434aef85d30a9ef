// The program's entry: what the process is, decided from its launch options,
// and its exit code.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "main/options.hpp"
#include "zavc/core/error.hpp"
#include "zavc/platform/instance.hpp"

namespace zavc::main {

// The modes the entry hands over to. A mode that this build lacks is left
// empty and ends the run with an error that says so.
struct EntryPoints {
  std::function<int(const core::TestHooks&)> print_id;           // exit code
  std::function<Result<void>(const core::TestHooks&)> selftest;  // runs to its end
  std::function<Result<void>(const LaunchOptions&)> console;
  std::function<Result<void>(const LaunchOptions&)> gui;
};

// The one path a start takes, in the order the sequence checks them.
enum class Path { PrintId, Uninstall, Cleanup, Bench, Selftest, Console, Window };
Path choose_path(const LaunchOptions& options);

// True only for exactly "1".
bool test_tones_requested(const char* value);

// What a start says when another copy holds its data folder: the window's
// text when that copy did not answer (the way to quit it by what this
// desktop has: the tray's menu, else its window), or the console's refusal.
std::string already_running_text(const platform::DataLock& lock, const std::filesystem::path& dir, bool console,
                                 bool tray = true);

// Runs the whole start-up sequence; returns the process's exit code.
int run(const std::vector<std::string>& args, const EntryPoints& entries);

}  // namespace zavc::main
