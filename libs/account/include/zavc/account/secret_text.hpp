// Text that holds a password, a token or key digits: wiped to its whole
// capacity (short strings keep their bytes inside the object itself), and a
// JSON string writer that makes no hidden copies of what it escapes.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zavc::account {

// Zeroes every byte the string owns, spare capacity included, then empties it.
void wipe_all(std::string& s);

// A string that wipes itself when it goes, and wipes what it is moved from.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view s) : s_(s) {}
  explicit SecretText(const char* s) : s_(s) {}
  explicit SecretText(std::string&& s) : s_(std::move(s)) { wipe_all(s); }
  SecretText(SecretText&& o) noexcept : s_(std::move(o.s_)) { wipe_all(o.s_); }
  SecretText& operator=(SecretText&& o) noexcept {
    wipe_all(s_);
    s_ = std::move(o.s_);
    wipe_all(o.s_);
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe_all(s_); }

  std::string& str() { return s_; }
  const std::string& str() const { return s_; }
  std::string_view view() const { return s_; }

 private:
  std::string s_;
};

namespace detail {
// Appends s as a JSON string: quotes, backslash and control characters
// escaped, everything else as it is. Callers reserve room first, so growing
// `out` leaves no stray copy behind.
void append_json_string(std::string& out, std::string_view s);
// Room that append_json_string may need for s.
inline std::size_t json_string_room(std::string_view s) { return s.size() * 6 + 2; }
}  // namespace detail

}  // namespace zavc::account
