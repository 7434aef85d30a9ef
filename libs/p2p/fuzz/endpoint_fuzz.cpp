// Random datagrams into a listening endpoint: nothing a peer sends may crash
// it. Input: datagrams, each a 2-byte big-endian length and its bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/sim.hpp"

namespace {

using namespace zavc::p2p;

// A packet path the fuzzer feeds directly; what the endpoint sends is dropped.
class FuzzPath final : public Transport {
 public:
  PathKind kind() const override { return PathKind::Direct; }
  UdpAddr local_endpoint() const override { return UdpAddr(asio::ip::make_address("127.0.0.1"), 4433); }
  void send(const UdpAddr&, std::span<const std::uint8_t>, std::size_t) override {}
  void start(Receiver r) override { receiver = std::move(r); }
  void stop() override {}
  Receiver receiver;
};

struct World {
  asio::io_context io;
  sim::VirtualClock clock;
  std::shared_ptr<FuzzPath> path = std::make_shared<FuzzPath>();
  Endpoint ep;
  World() {
    EndpointConfig c;
    c.secret.seed.fill(7);
    c.alpns = {"zavc/session/1", "zavc/pair/1"};
    c.clock = &clock;
    c.watch_addresses = false;
    ep = *Endpoint::over(io.get_executor(), c, {path});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* w = new World();
  std::vector<RxDatagram> batch;
  std::size_t off = 0;
  UdpAddr from(asio::ip::make_address("127.0.0.2"), 5000);
  while (off + 2 <= size) {
    std::size_t len = (std::size_t(data[off]) << 8) | data[off + 1];
    off += 2;
    len = std::min(len, size - off);
    batch.push_back({{data + off, len}, from});
    off += len;
  }
  if (!batch.empty()) w->path->receiver(*w->path, batch);
  // Let the connections the packets created run their timers to the end.
  sim::run_until(
      w->io, w->clock, [] { return false; }, std::chrono::seconds(20));
  return 0;
}
