// The rendezvous service driven without connections, on a manual clock:
// what presence tells of IDs nobody holds, the rates of presence queries
// and abuse reports, and the signed bindings kept for a second.
#include <gtest/gtest.h>

#include <map>

#include "rdv/rdv_service.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::server::rdv {
namespace {

using namespace std::chrono_literals;

struct Device {
  sign::DeviceKey key;
  std::unique_ptr<RdvService::LocalSession> session;
  std::uint32_t id = 0;

  proto::RdvServerMsg ask(const proto::RdvClientMsg& m) {
    auto r = session->ask(m);
    EXPECT_TRUE(r.has_value());
    return r.value_or(proto::RdvServerMsg{});
  }
};

class RdvLocal : public ::testing::Test {
 protected:
  void open() {
    config_.server_seed.fill(0x42);
    config_.clock = &clock_;
    auto s = RdvService::open(config_);
    ASSERT_TRUE(s) << s.error().full();
    service_ = *s;
  }
  // A device with a session that said hello and registered.
  Device join(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    Device d{sign::DeviceKey::from_seed(seed), nullptr};
    d.session = service_->local_session(d.key.public_key());
    proto::RdvClientMsg hello;
    hello.mutable_hello();
    EXPECT_TRUE(d.ask(hello).has_hello());
    proto::RdvClientMsg reg;
    reg.mutable_register_()->set_pow_nonce(0);
    EXPECT_TRUE(d.ask(reg).has_registered());
    d.id = service_->id_of(d.key.public_key()).value_or(0);
    return d;
  }

  core::ManualClock clock_;
  Config config_;
  std::shared_ptr<RdvService> service_;
};

proto::RdvClientMsg query(std::vector<std::uint32_t> ids) {
  proto::RdvClientMsg m;
  for (auto id : ids) m.mutable_presence_query()->add_device_ids(id);
  return m;
}

std::uint32_t rate_limited(const proto::RdvServerMsg& r) {
  if (!r.has_error() || r.error().code() != proto::Error::RateLimited) return 0;
  return r.error().retry_after_ms();
}

// Every asked ID gets an item: one that hides reads only as seen recently
// (it is online), one nobody holds as a hidden device never seen; past its
// burst a session's queries wait their turn.
TEST_F(RdvLocal, PresenceTellsNothingOfUnknownIdsAndKeepsItsRate) {
  config_.presence_burst = 2;
  config_.presence_every = 2s;
  open();
  auto asker = join(1);
  auto hiding = join(2);
  proto::RdvClientMsg hide;
  hide.mutable_presence_set()->set_visibility(2);
  ASSERT_TRUE(hiding.ask(hide).has_ack());
  std::uint32_t nobody = 123456789;
  while (service_->device(nobody)) ++nobody;

  auto r = asker.ask(query({hiding.id, nobody}));
  ASSERT_TRUE(r.has_presence()) << r.DebugString();
  std::map<std::uint32_t, proto::PresenceInfo> items;
  for (const auto& i : r.presence().items()) items[i.device_id()] = i;
  ASSERT_EQ(items.size(), 2u) << r.DebugString();
  ASSERT_TRUE(items.contains(nobody) && items.contains(hiding.id)) << r.DebugString();
  const auto& hid = items[hiding.id];
  EXPECT_FALSE(hid.online());
  EXPECT_EQ(hid.last_seen_unix(), 0u);
  EXPECT_EQ(hid.approx(), proto::PresenceInfo::Recently);
  proto::PresenceInfo never_seen;
  never_seen.set_device_id(nobody);
  never_seen.set_approx(proto::PresenceInfo::LongAgo);
  EXPECT_EQ(items[nobody].SerializeAsString(), never_seen.SerializeAsString());

  EXPECT_TRUE(asker.ask(query({hiding.id})).has_presence());
  EXPECT_EQ(rate_limited(asker.ask(query({hiding.id}))), 2000u);
  EXPECT_TRUE(hiding.ask(query({asker.id})).has_presence()) << "another session has its own rate";
  clock_.advance(2s);
  EXPECT_TRUE(asker.ask(query({hiding.id})).has_presence());
}

// A hidden device's rough class follows how long ago it was seen.
TEST(HiddenPresence, TheRoughClassFollowsTheLastSighting) {
  constexpr std::uint64_t now = 1'800'000'000, day = 86'400;
  struct Case {
    bool online;
    std::uint64_t last_seen;
    int approx;
  } cases[] = {
      {true, 0, proto::PresenceInfo::Recently},
      {false, now, proto::PresenceInfo::Recently},
      {false, now - 3 * day, proto::PresenceInfo::Recently},
      {false, now - 3 * day - 1, proto::PresenceInfo::Week},
      {false, now - 7 * day, proto::PresenceInfo::Week},
      {false, now - 7 * day - 1, proto::PresenceInfo::Month},
      {false, now - 30 * day, proto::PresenceInfo::Month},
      {false, now - 30 * day - 1, proto::PresenceInfo::LongAgo},
      {false, 0, proto::PresenceInfo::LongAgo},
      {false, now + 60, proto::PresenceInfo::Recently},  // a clock ahead of ours
  };
  for (const auto& c : cases)
    EXPECT_EQ(hidden_approx(c.online, c.last_seen, now), c.approx) << c.online << " " << c.last_seen;
}

// Reports keep a rate per device: a new session of the same device does not
// start a new count.
TEST_F(RdvLocal, ReportsKeepARatePerDevice) {
  config_.report_burst = 2;
  config_.report_every = 1min;
  open();
  auto reporter = join(1);
  auto other = join(2);
  auto report = [&](Device& from, std::uint32_t about) {
    proto::AbuseReport body;
    body.set_reporter(from.id);
    body.set_reported(about);
    body.set_source(1);
    auto s = sign::crypto::sign(from.key, sign::SignContext::AbuseReport, body.SerializeAsString());
    proto::RdvClientMsg m;
    m.mutable_report()->set_payload(s.payload);
    m.mutable_report()->set_signature(s.signature);
    return from.ask(m);
  };
  EXPECT_TRUE(report(reporter, other.id).has_ack());
  EXPECT_TRUE(report(reporter, other.id).has_ack());
  EXPECT_EQ(rate_limited(report(reporter, other.id)), 60000u);
  auto again = join(1);
  ASSERT_EQ(again.id, reporter.id);
  EXPECT_EQ(rate_limited(report(again, other.id)), 60000u) << "a new session of the same device";
  EXPECT_TRUE(report(other, reporter.id).has_ack());
  clock_.advance(1min);
  EXPECT_TRUE(report(again, other.id).has_ack());
}

// An ID resolved again within the same second gets the binding signed for
// it then; a new second, another ID or a binding bent by a fault switch is
// signed anew. Whether the device is online is still told as it is now.
TEST_F(RdvLocal, ARepeatedResolveWithinASecondReusesItsSignature) {
  open();
  auto host = join(1);
  auto asker = join(2);
  auto server_key = sign::crypto::parse_public_key(service_->public_key());
  ASSERT_TRUE(server_key);
  auto resolve = [&](std::uint32_t id) {
    proto::RdvClientMsg m;
    m.mutable_resolve()->set_device_id(id);
    auto r = asker.ask(m);
    EXPECT_TRUE(r.has_resolved()) << r.DebugString();
    return r.resolved();
  };
  // The binding's second, when the server's signature holds.
  auto issued_at = [&](const proto::ResolveResponse& r) -> std::uint64_t {
    sign::Signed b{r.binding().payload(), r.binding().signature()};
    if (!sign::crypto::verify(*server_key, sign::SignContext::IdBinding, b)) return 0;
    proto::IdBinding binding;
    if (!binding.ParseFromString(b.payload)) return 0;
    return binding.issued_at_unix();
  };
  const auto second = [&] { return static_cast<std::uint64_t>(clock_.unix_secs()); };

  clock_.advance(1s);
  const auto signed_before = service_->bindings_signed();
  auto first = resolve(host.id);
  auto again = resolve(host.id);
  EXPECT_EQ(issued_at(first), second());
  EXPECT_EQ(again.binding().SerializeAsString(), first.binding().SerializeAsString());
  EXPECT_TRUE(again.online());
  EXPECT_EQ(service_->bindings_signed(), signed_before + 1);

  EXPECT_EQ(issued_at(resolve(asker.id)), second());
  EXPECT_EQ(service_->bindings_signed(), signed_before + 2) << "another ID has its own binding";

  proto::RdvClientMsg hide;
  hide.mutable_presence_set()->set_visibility(2);
  ASSERT_TRUE(host.ask(hide).has_ack());
  auto hidden = resolve(host.id);
  EXPECT_FALSE(hidden.online()) << "the online state is not kept with the signature";
  EXPECT_EQ(hidden.binding().SerializeAsString(), first.binding().SerializeAsString());

  clock_.advance(1s);
  auto later = resolve(host.id);
  EXPECT_EQ(issued_at(later), second());
  EXPECT_NE(later.binding().signature(), first.binding().signature());
  EXPECT_EQ(service_->bindings_signed(), signed_before + 3);

  // A registration answered with a broken signature leaves nothing behind
  // for the resolves of the same second.
  Faults bad;
  bad.bad_binding_signature = true;
  service_->set_faults(bad);
  auto broken = join(3);
  service_->set_faults({});
  EXPECT_EQ(issued_at(resolve(broken.id)), second());
}

}  // namespace
}  // namespace zavc::server::rdv
