// The route's inputs from the network. With the first byte's top bit clear:
// the host's reply to the session hello, read in pieces of that byte's size
// and ending in a reset when its next bit says so; it is taken exactly when
// it begins with the magic and status 0, and a refusal says why in UTF-8.
// Set: the host's address as the server's grant names it (key, relay URL,
// direct address texts); what the route would dial lists each address once,
// each with a port, and every address text that parses reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "zavc/core/runtime.hpp"
#include "zavc/core/text.hpp"
#include "zavc/fuzz/pieces.hpp"
#include "zavc/net/route.hpp"

using namespace zavc;
using namespace zavc::net;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void reply(std::uint8_t first, std::span<const std::uint8_t> rest) {
  static core::Runtime rt(1);
  std::optional<std::uint64_t> reset;
  if (first & 0x40) reset = 0;
  fuzz::Pieces stream(rest, 1 + (first & 0x3f), reset);
  const auto read = core::block_on(rt.executor(), route::read_reply(stream));
  const bool taken = rest.size() >= route::k_reply_size &&
                     std::memcmp(rest.data(), route::k_session_magic.data(), route::k_session_magic.size()) == 0 &&
                     rest[4] == 0;
  check(read.has_value() == taken);
  if (!read) check(text::is_valid_utf8(read.error().full()));
}

// "ip:port", the IPv6 address in brackets.
std::string text_of(const p2p::UdpAddr& a) {
  const std::string ip = a.address().to_string();
  return (a.address().is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(a.port());
}

void address(std::span<const std::uint8_t> rest) {
  route::HostAddr host;
  const std::size_t key = std::min<std::size_t>(rest.size(), host.key.size());
  std::copy_n(rest.begin(), key, host.key.begin());
  std::string_view texts(reinterpret_cast<const char*>(rest.data() + key), rest.size() - key);
  // The lines: the relay URL, then the direct addresses.
  bool first = true;
  while (!texts.empty()) {
    const auto nl = texts.find('\n');
    const std::string_view line = texts.substr(0, nl);
    texts = nl == std::string_view::npos ? std::string_view() : texts.substr(nl + 1);
    if (first) {
      host.relay_url = std::string(line);
    } else {
      host.direct.emplace_back(line);
    }
    first = false;
  }
  for (const auto& d : host.direct) {
    const auto a = route::parse_socket_addr(d);
    if (!a) continue;
    const auto again = route::parse_socket_addr(text_of(*a));
    check(again && *again == *a);
  }
  const auto addr = route::endpoint_addr(host);
  if (!addr) return;
  check(addr->key == host.key);
  for (std::size_t i = 0; i < addr->direct.size(); ++i) {
    check(addr->direct[i].port() != 0);
    check(std::find(addr->direct.begin() + static_cast<std::ptrdiff_t>(i) + 1, addr->direct.end(), addr->direct[i]) ==
          addr->direct.end());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] & 0x80) {
    address(rest);
  } else {
    reply(data[0], rest);
  }
  return 0;
}
