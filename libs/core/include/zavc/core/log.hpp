// Structured logging: level, target (module path), message and named fields,
// filtered per target and written as one text line per event.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "zavc/core/error.hpp"

namespace zavc::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Field {
  std::string_view name;
  std::string value;
};

// An error goes in with the system's own words of its causes
// (Error::logged): the user reads the Russian ones, the log keeps both.
template <class T>
Field kv(std::string_view name, const T& value) {
  if constexpr (std::is_same_v<T, Error>) {
    return Field{name, value.logged()};
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return Field{name, std::string(std::string_view(value))};
  } else if constexpr (std::is_same_v<T, bool>) {
    return Field{name, value ? "true" : "false"};
  } else {
    return Field{name, fmt::format("{}", value)};
  }
}

// True when an event of this level and target would be written.
bool enabled(Level level, std::string_view target);

// Formats and writes one event. Callers normally go through the ZLOG macros,
// which skip formatting the fields of filtered-out events.
void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields);

// Per-call-site cache of the filter's answer for one target; the filter never
// changes after installation, so the first answer stays right.
class Site {
 public:
  explicit constexpr Site(std::string_view target) : target_(target) {}
  bool enabled(Level level) const;
  std::string_view target() const { return target_; }

 private:
  std::string_view target_;
  mutable std::atomic<int> cached_{-1};
  mutable std::atomic<unsigned> generation_{0};
};

}  // namespace zavc::log

#define ZLOG(level_, target_, message_, ...)                                                                         \
  do {                                                                                                               \
    static ::zavc::log::Site zavc_log_site_{target_};                                                                \
    if (zavc_log_site_.enabled(level_)) ::zavc::log::emit(level_, zavc_log_site_.target(), message_, {__VA_ARGS__}); \
  } while (0)

#define ZLOG_ERROR(target, message, ...) ZLOG(::zavc::log::Level::Error, target, message __VA_OPT__(, ) __VA_ARGS__)
#define ZLOG_WARN(target, message, ...) ZLOG(::zavc::log::Level::Warn, target, message __VA_OPT__(, ) __VA_ARGS__)
#define ZLOG_INFO(target, message, ...) ZLOG(::zavc::log::Level::Info, target, message __VA_OPT__(, ) __VA_ARGS__)
#define ZLOG_DEBUG(target, message, ...) ZLOG(::zavc::log::Level::Debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define ZLOG_TRACE(target, message, ...) ZLOG(::zavc::log::Level::Trace, target, message __VA_OPT__(, ) __VA_ARGS__)
