// Small helpers shared by the messenger's file tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::messenger::test {

inline void put(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string get(const std::filesystem::path& path) {
  auto r = core::read_file(path);
  return r ? *r : "<missing>";
}

// A valid device ID made of eight leading digits and their check digit.
inline std::uint32_t id_from(std::uint32_t first_eight) {
  return first_eight * 10 + sign::device_id::damm_digit(first_eight);
}

// Collects the log lines of this level and above while it lives.
class LogLines {
 public:
  explicit LogLines(const char* level) {
    zavc::log::install_for_tests(*zavc::log::Filter::parse(level), false, &text_);
  }
  ~LogLines() { zavc::log::uninstall_for_tests(); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  bool has(const std::string& s) const { return text_.find(s) != std::string::npos; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace zavc::messenger::test
