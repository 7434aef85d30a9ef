// Peer and user input of pairing: the host's M1/M3 checks, the viewer's
// M2/M4 checks, typed connect targets and address texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zavc/core/runtime.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/net/keyrec.hpp"
#include "zavc/net/pairing_host.hpp"
#include "zavc/net/pairing_viewer.hpp"

using namespace zavc;
using namespace zavc::net::pairing;

namespace {

// Built once per process and kept between inputs, so the host and the M4 state carry over from one
// run to the next. The three keys come first because the constructor needs them.
struct World {
  sign::DeviceKey host_key = *sign::crypto::generate_device_key();
  sign::DeviceKey viewer_key = *sign::crypto::generate_device_key();
  sign::DeviceKey server_key = *sign::crypto::generate_device_key();
  std::shared_ptr<PairingClient> host;
  ViewerPairing answered;  // a state past M2, for M4 checks
  World() {
    ClientConfig c;
    c.server_key = server_key.verifying_key();
    host = std::make_shared<PairingClient>(sign::DeviceKey::from_seed(host_key.seed()), c);
    auto st = build_m1(viewer_key, std::nullopt, 0, host_key.public_key(), "fuzz", 1);
    // m2 is the host's real answer to this viewer's own M1, so the check below moves the stored
    // state on as a true exchange would.
    auto m2 = host_check_m1(*host, st->m1, viewer_key.public_key(), true);
    answered = std::move(*st);
    (void)viewer_check_m2(answered, *m2, viewer_key);
  }
};

proto::Signed split(std::string_view data) {
  proto::Signed s;
  // The first byte picks the cut and stays in the data: with 10 bytes and a first byte of 23, 23 %
  // 10 gives 3 bytes of payload and 7 of signature. Empty data takes 0, as a modulo by its size
  // would divide by zero.
  auto cut = data.empty() ? 0 : static_cast<std::uint8_t>(data[0]) % (data.size());
  s.set_payload(std::string(data.substr(0, cut)));
  s.set_signature(std::string(data.substr(cut)));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World w;
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0:
      (void)host_check_m1(*w.host, split(rest), w.viewer_key.public_key(), true);
      break;
    case 1: {
      asio::io_context io;
      auto fut = asio::co_spawn(io, host_check_m3(*w.host, split(rest)), asio::use_future);
      // Returns when the coroutine has ended, so get() has its result and rethrows what it threw.
      io.run();
      (void)fut.get();
      break;
    }
    case 2: {
      auto st = build_m1(w.viewer_key, std::nullopt, 0, w.host_key.public_key(), std::string(rest), 1);
      if (st) (void)viewer_check_m2(*st, split(rest), w.viewer_key);
      break;
    }
    case 3:
      (void)viewer_check_m4(w.answered, split(rest));
      break;
    case 4:
      (void)net::target::parse(rest);
      (void)clean_display_name(rest);
      break;
    case 5:
      (void)net::direct::split_host_port(rest);
      break;
  }
  return 0;
}
