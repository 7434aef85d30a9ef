// A host and a viewer pairing client with server-signed bindings and a
// manual clock, for the pairing tests.
#pragma once

#include <gtest/gtest.h>

#include <future>

#include "zavc/core/runtime.hpp"
#include "zavc/net/pairing_binding.hpp"
#include "zavc/net/pairing_client.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/server.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net::pairing::testing {

// Builds a host PairingClient and a viewer identity whose bindings are signed by one server key
// generated for the test. The helpers make keys, IDs and bindings, and resign alters signed
// messages. The host puts its access requests to an Answerer that the test controls, while time
// comes from a manual clock and coroutines run on the fixture's runtime.
inline sign::DeviceKey new_key() { return *sign::crypto::generate_device_key(); }

// Appends the Damm check digit to eight digits, so 48291305 becomes 482913050 plus that digit. The
// checked result is dereferenced, so the input has to lead to a valid ID.
inline sign::DeviceId make_id(std::uint32_t first_eight) {
  return *sign::device_id::check(first_eight * 10 + sign::device_id::damm_digit(first_eight));
}

inline proto::Signed binding_for(const sign::DeviceKey& server, sign::DeviceId id, sign::ByteView key) {
  proto::IdBinding b;
  b.set_device_id(id.value());
  b.set_device_key(std::string(key.str()));
  b.set_issued_at_unix(1);
  b.set_binding_version(1);
  // The signature covers these exact bytes, so the message is encoded once and the same bytes are
  // signed and carried.
  auto payload = proto::encode(b);
  return to_proto(sign::crypto::sign_id_binding(server, std::string(payload.begin(), payload.end())));
}

// Decodes a signed message, lets fn change it and signs it again.
template <class M, class F>
proto::Signed resign(const proto::Signed& s, const sign::DeviceKey& signer, sign::DeviceContext ctx, F fn) {
  // The old signature is not looked at, and signer and context are free, so a test can make a
  // properly signed message with altered content or one signed by the wrong party.
  auto m = *proto::decode<M>(sign::ByteView(s.payload()));
  fn(m);
  auto payload = proto::encode(m);
  return to_proto(sign::crypto::sign(signer, ctx, std::string(payload.begin(), payload.end())));
}

// Answers every request with `answer` and remembers the last request.
struct Answerer {
  AccessAnswer answer{true, true, true, true};
  bool never = false;
  std::optional<AccessRequest> last;
  core::Clock* clock = nullptr;
};

inline core::Task<std::optional<AccessAnswer>> answer_request(Answerer* a, AccessRequest req) {
  a->last = req;
  if (a->never) {
    // Ten hours pass only if the test moves the manual clock that far, so a timeout on the asking
    // side can run out first.
    co_await a->clock->sleep(std::chrono::hours(10));
    co_return std::nullopt;
  }
  co_return a->answer;
}

class PairingFixture : public ::testing::Test {
 protected:
  // Members are built in declaration order and config() reads server_key_ and clock_, so both must
  // stay declared above host_.
  PairingFixture()
      : server_key_(new_key()),
        host_id_(make_id(48291305)),
        viewer_id_(make_id(12345678)),
        host_(new_key(), config()),
        viewer_key_(new_key()) {
    host_binding_ = binding_for(server_key_, host_id_, host_.public_key());
    host_.set_identity(host_id_, host_binding_);
    viewer_binding_ = binding_for(server_key_, viewer_id_, viewer_key_.public_key());
    answerer_.clock = &clock_;
    // The handler holds a pointer, so changes a test makes to answerer_ later still take effect.
    host_.set_request_handler([a = &answerer_](AccessRequest r) { return answer_request(a, std::move(r)); });
  }

  ClientConfig config() {
    ClientConfig c;
    c.server_key = server_key_.verifying_key();
    c.clock = &clock_;
    c.app_version.set_major(1);
    return c;
  }

  // Runs a task on a worker so the test thread can move the manual clock.
  template <class T>
  std::future<T> start(core::Task<T> t) {
    return core::spawn_future(rt_.executor(), std::move(t));
  }

  core::ManualClock clock_;
  sign::DeviceKey server_key_;
  sign::DeviceId host_id_;
  sign::DeviceId viewer_id_;
  PairingClient host_;
  sign::DeviceKey viewer_key_;
  proto::Signed host_binding_;
  proto::Signed viewer_binding_;
  Answerer answerer_;
  // Declared last and so destroyed first, before the clock, host and answerer that its tasks refer
  // to.
  core::Runtime rt_{2};
};

}  // namespace zavc::net::pairing::testing
