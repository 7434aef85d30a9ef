// Relay frames as either side reads them: the frame reader over a stream
// cut at random places, then each side's reading of every frame, and each
// payload read as a probe. Whatever is read must encode back to the very
// bytes it came from.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "../src/relay_proto.hpp"

namespace {

using namespace zavc::p2p::relay;
using Bytes = std::vector<std::uint8_t>;

// Hands out its bytes in pieces of varying size.
class ChunkedStream final : public zavc::core::RecvStream {
 public:
  ChunkedStream(std::span<const std::uint8_t> data, std::uint8_t seed) : data_(data), seed_(seed | 1) {}
  zavc::core::Task<zavc::Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    seed_ = static_cast<std::uint8_t>(seed_ * 5 + 1);
    std::size_t n = std::min({buf.size(), data_.size() - pos_, std::size_t(seed_ % 64) + 1});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buf.begin());
    pos_ += n;
    co_return n;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::uint8_t seed_;
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_frame(Frame type, const Bytes& payload) {
  const Bytes whole = frame(type, payload);
  if (auto login = parse_login(type, payload)) check(frame(type, login->key, login->signature) == whole);
  if (auto nonce = parse_challenge(type, payload)) check(frame(type, *nonce) == whole);
  if (auto msg = parse_from_client(type, payload)) {
    if (auto* s = std::get_if<SendFrame>(&*msg)) check(frame(type, s->to, s->packet) == whole);
    if (auto* p = std::get_if<PingFrame>(&*msg)) check(p->token.size() == 8 && frame(type, p->token) == whole);
  }
  auto msg = parse_from_server(type, payload);
  if (auto* r = std::get_if<RecvFrame>(&msg)) check(!r->packet.empty() && frame(type, r->from, r->packet) == whole);
  if (auto* g = std::get_if<PeerGoneFrame>(&msg)) check(frame(type, g->key) == whole);
  if (auto* p = std::get_if<PingFrame>(&msg)) check(p->token.size() == 8 && frame(type, p->token) == whole);
  if (auto* a = std::get_if<ProbeAtFrame>(&msg)) {
    check(!a->at.empty() && a->at.size() <= k_max_probe_at && frame(type, probe_at_payload(a->cookie, a->at)) == whole);
  }
  if (auto* s = std::get_if<SeenAtFrame>(&msg)) check(frame(type, seen_at_payload(s->token, s->from)) == whole);
  // The same bytes as a datagram at the relay's probe port.
  if (auto p = parse_probe(payload)) check(probe(*p) == payload);
}

zavc::core::Task<void> read_all(std::span<const std::uint8_t> data, std::uint8_t seed) {
  ChunkedStream s(data, seed);
  FrameReader reader(s, {});
  std::size_t at = 0;
  for (;;) {
    auto got = co_await reader.next();
    if (!got) {
      // Only a declared length past the limit or a cut frame is an error.
      const std::size_t rest = data.size() - at;
      check(rest > 0);
      if (rest >= k_header) {
        const std::uint8_t* h = data.data() + at;
        std::size_t len = (std::size_t(h[1]) << 24) | (std::size_t(h[2]) << 16) | (std::size_t(h[3]) << 8) | h[4];
        check(len > k_max_payload || rest < k_header + len);
      }
      co_return;
    }
    if (!*got) {
      check(at == data.size());
      co_return;
    }
    auto& [type, payload] = **got;
    check(payload.size() <= k_max_payload);
    const Bytes whole = frame(type, payload);
    check(at + whole.size() <= data.size() && std::equal(whole.begin(), whole.end(), data.begin() + at));
    at += whole.size();
    check_frame(type, payload);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  asio::io_context io;
  auto done = asio::co_spawn(io, read_all(std::span(data + 1, size - 1), data[0]), asio::use_future);
  io.run();
  done.get();
  return 0;
}
