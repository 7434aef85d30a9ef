#include "front_requests.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "zavc/core/text.hpp"

namespace zavc::server {

bool RequestFraming::feed(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (!busy_) {
      busy_ = true;
      head_.clear();
      body_left_ = 0;
      body_unknown_ = false;
      in_body_ = false;
    }
    if (in_body_) {
      auto n = std::min<std::uint64_t>(body_left_, bytes.size() - i);
      body_left_ -= n;
      i += static_cast<std::size_t>(n);
      if (body_left_ == 0 && !body_unknown_) busy_ = false;
      if (body_unknown_) i = bytes.size();
      continue;
    }
    head_.push_back(static_cast<char>(bytes[i++]));
    if (head_.size() > k_max_request_head) return false;
    if (head_.ends_with("\r\n\r\n")) {
      in_body_ = true;
      read_length();
      if (body_left_ == 0 && !body_unknown_) busy_ = false;
    }
  }
  return true;
}

void RequestFraming::read_length() {
  std::string lower = text::ascii_lower(head_);
  // A body whose end this framing cannot see is timed as a whole.
  if (lower.find("\r\ntransfer-encoding:") != std::string::npos) {
    body_unknown_ = true;
    return;
  }
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return;
  std::string_view v(lower);
  v.remove_prefix(at + 17);
  v = v.substr(0, v.find("\r\n"));
  v = text::trim_ascii(v);
  std::uint64_t n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
    body_unknown_ = true;
    return;
  }
  body_left_ = n;
}

core::Task<bool> pump_requests(core::RecvStream& from, core::SendStream& to, RequestFraming framing, core::Clock& clock,
                               core::SteadyTime request_started, core::SteadyTime end_of_life) {
  std::vector<std::uint8_t> buf(16384);
  for (;;) {
    auto now = clock.now();
    auto until = end_of_life;
    if (framing.busy()) until = std::min(until, request_started + k_request_time);
    if (now >= until) co_return false;
    bool was_busy = framing.busy();
    auto n = co_await core::with_timeout(clock, until - now, from.read_some(buf));
    if (!n || !*n) co_return false;
    if (**n == 0) {
      (void)to.finish();
      co_return true;
    }
    if (!was_busy) request_started = clock.now();
    if (!framing.feed(std::span(buf).first(**n))) co_return false;
    if (!co_await to.write_all(std::span(buf).first(**n))) co_return false;
  }
}

}  // namespace zavc::server
