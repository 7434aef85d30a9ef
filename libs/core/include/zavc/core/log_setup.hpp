// Installation of the logging pipeline, the filter and the line format.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/log.hpp"

namespace zavc::log {

// Target names of the outside libraries, each logged at error by default.
inline constexpr std::string_view k_target_endpoint = "zavc_p2p";
inline constexpr std::string_view k_target_quic = "ngtcp2";
inline constexpr std::string_view k_target_dht = "libtorrent";

// The environment variable that overrides the default filter.
inline constexpr const char* k_filter_env = "ZAVC_LOG";

struct Directive {
  std::string target;  // empty for a bare level
  Level level = Level::Off;
};

class Filter {
 public:
  // Parses "warn,zavc_net=info"; nullopt when any directive is malformed.
  static std::optional<Filter> parse(std::string_view text);
  static Filter default_filter();

  Level level_for(std::string_view target) const;
  // The most verbose level any directive allows: a cheap first check.
  Level max_level() const;

 private:
  Level bare_ = Level::Error;
  bool has_bare_ = false;
  std::vector<Directive> targets_;
};

// The line without colour: "2025-03-01T08:15:02.123456Z  INFO msg a=b\n".
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view message,
                        std::initializer_list<Field> fields, bool colour);

// The filter from the environment: used unchanged when it parses, else the default.
Filter filter_from_env();

// Installs the process's pipeline; calling it twice ends the process.
// With a path events go to that file (created 0600, truncated); without one,
// or when the file cannot be created, to standard error with colour.
void install(std::optional<std::filesystem::path> file, Filter filter);

// Test support: replaces the pipeline with one that writes to a string sink.
void install_for_tests(Filter filter, bool colour, std::string* sink);
void uninstall_for_tests();

}  // namespace zavc::log
