// Path messages as a peer or anyone on the way may send them: the input is
// read both as a whole datagram (which must fail the seal) and as a sealed
// message's contents. Whatever reads must seal again, under the connection's
// key, to a message that reads the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "../src/path_msg.hpp"

namespace {

using namespace zavc::p2p::detail::pathmsg;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const BoxKey& key() {
  static const BoxKey k = [] {
    zavc::p2p::SecretKey a, b;
    a.seed.fill(1);
    b.seed.fill(2);
    return *box_key(curve_secret(a), zavc::p2p::public_key_of(a), zavc::p2p::public_key_of(b));
  }();
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  // Nobody without the key makes a datagram that opens.
  check(!open(key(), in));
  auto m = parse(in);
  if (!m) return 0;
  check(m->addrs.size() <= k_max_addrs);
  for (auto& a : m->addrs) check(usable(a));
  std::array<std::uint8_t, k_cid> cid{};
  cid.fill(0xa5);
  auto sealed = seal(key(), cid, *m);
  check(looks_like(sealed));
  auto back = open(key(), sealed);
  check(back && back->type == m->type && back->from_server == m->from_server && back->challenge == m->challenge &&
        back->addrs == m->addrs);
  return 0;
}
