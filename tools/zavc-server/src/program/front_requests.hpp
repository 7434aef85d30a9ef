// The HTTPS front's view of the requests it hands to the account API: where
// each request starts and ends in what the client sends, and the copy that
// holds the client to a time per request and one for the connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"

namespace zavc::server {

// A request must arrive whole (head and body) within this of its first byte.
inline constexpr auto k_request_time = std::chrono::seconds(10);
inline constexpr std::size_t k_max_request_head = 16384;

// Follows HTTP/1.1 request framing in what the client sends: when a request
// starts and when its head and body are complete.
class RequestFraming {
 public:
  // False when the bytes cannot be a request (head too long).
  bool feed(std::span<const std::uint8_t> bytes);
  // A request has started and is not complete yet.
  bool busy() const { return busy_; }

 private:
  void read_length();
  std::string head_;
  std::uint64_t body_left_ = 0;
  bool busy_ = false, in_body_ = false, body_unknown_ = false;
};

// Copies the client's side on: every request within k_request_time of its
// first byte, the whole connection until end_of_life; false when the client
// broke either or the bytes are no requests, true at its clean end.
// `framing` has seen the first head already, which started at request_started.
core::Task<bool> pump_requests(core::RecvStream& from, core::SendStream& to, RequestFraming framing, core::Clock& clock,
                               core::SteadyTime request_started, core::SteadyTime end_of_life);

}  // namespace zavc::server
