// The relay's HTTP upgrade on both sides: the request head the listener
// reads, the reply head the node reads, and relay URLs with the request a
// node builds from them, which the listener must take as one whole head.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "../src/relay_client.hpp"
#include "../src/relay_proto.hpp"
#include "zavc/core/text.hpp"

using namespace zavc::p2p;

namespace {
void check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto end = relay::head_end(std::span(data, size));
  std::string_view head = end ? in.substr(0, *end) : in;
  if (relay::is_upgrade_request(head)) check(head.starts_with("GET /relay "));
  auto reply = relay::check_upgrade_reply(head);
  if (reply) {
    check(head.starts_with("HTTP/1.1 101"));
  } else {
    // What the relay said reaches the log and the screen: valid, printable, short.
    auto said = reply.error().full();
    check(zavc::text::is_valid_utf8(said) && said.size() < 200);
    for (unsigned char ch : said) check(ch >= 0x20 && ch != 0x7f);
  }
  auto url = detail::parse_relay_url(std::string(in));
  if (url) {
    auto req = relay::upgrade_request(url->host);
    auto req_end = relay::head_end(std::span(reinterpret_cast<const std::uint8_t*>(req.data()), req.size()));
    check(req_end && *req_end == req.size());
    check(relay::is_upgrade_request(req));
  }
  return 0;
}
