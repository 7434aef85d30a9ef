// The pairing handshake in memory: both sides' checks, the check code, the
// admission, the rate limit, tampered messages and the name cleaning.
#include <gtest/gtest.h>

#include "pairing_fixture.hpp"
#include "zavc/net/pairing_host.hpp"
#include "zavc/net/pairing_viewer.hpp"
#include "zavc/proto/pairing.hpp"
#include "zavc/sign/pairing_hash.hpp"

namespace zavc::net::pairing {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Walks the handshake by hand: build_m1, host_check_m1, viewer_check_m2, host_check_m3,
// viewer_check_m4. Each step takes the previous step's output, so a test can stop between any two,
// alter a message or move the clock.
class Handshake : public PairingFixture {
 protected:
  // Keeps the viewer's state as it stands after M2, because viewer_check_m4 needs it to judge M4.
  struct Done {
    ViewerPairing st;
    proto::Signed m2, m3, m4;
  };

  // Without a binding the host can learn the viewer's key only from the connection, which suits
  // the direct case.
  Result<ViewerPairing> m1(std::uint32_t target, std::uint32_t mode = 1, bool with_binding = true) {
    std::optional<proto::Signed> b;
    if (with_binding) b = viewer_binding_;
    return build_m1(viewer_key_, b, target, host_.public_key(), "Анна", mode, clock_);
  }

  // Runs all four messages; fails the test on any error.
  Done pair(std::uint32_t mode = 1) {
    auto st = m1(host_id_.value(), mode);
    EXPECT_TRUE(st);
    // No connection key and direct = false: the host treats M1 as forwarded and relies on the
    // binding inside it.
    auto m2 = host_check_m1(host_, st->m1, std::nullopt, false);
    EXPECT_TRUE(m2) << m2.error().full();
    auto m3 = viewer_check_m2(*st, *m2, viewer_key_);
    EXPECT_TRUE(m3) << m3.error().full();
    // Checking M3 is a task, since the host asks for an answer before it can sign M4. get() blocks
    // the test until that is done.
    auto m4 = start(host_check_m3(host_, *m3)).get();
    EXPECT_TRUE(m4) << m4.error().full();
    return Done{std::move(*st), *m2, *m3, *m4};
  }

  // For an allowing decision only: a refusal carries an empty token, which does not make 32 bytes.
  gate::Token token_of(const proto::Decision& d) { return *sign::to_array<32>(sign::ByteView(d.session_token())); }
};

TEST_F(Handshake, BothSidesDeriveTheSameCodeAndTheGateHoldsTheTokenSixtySeconds) {
  auto d1 = pair(1);
  auto decision = viewer_check_m4(d1.st, d1.m4);
  ASSERT_TRUE(decision) << decision.error().full();
  ASSERT_TRUE(answerer_.last);
  // Each side worked the code out by itself, so equality here shows that both saw the same
  // handshake.
  EXPECT_EQ(answerer_.last->code, d1.st.code);
  EXPECT_EQ(d1.st.code.size(), 8u);
  EXPECT_EQ(answerer_.last->viewer_id, viewer_id_);
  EXPECT_EQ(answerer_.last->display_name, "Анна");
  EXPECT_EQ(answerer_.last->key_hex, to_hex(viewer_key_.public_key()));
  EXPECT_FALSE(answerer_.last->direct);
  // 15 is 1 + 2 + 4 + 8, what mode 1 gives when the answer grants every right.
  EXPECT_EQ(decision->granted_permissions(), 15u);
  EXPECT_EQ(decision->host_addr().endpoint_id(), std::string(sign::ByteView(host_.public_key()).str()));
  // The clock has not moved since M4 was made, so the expiry can be compared exactly.
  EXPECT_EQ(decision->expires_at_unix(), static_cast<std::uint64_t>(clock_.unix_secs()) + 60);

  auto grant = proto::pairing::make_grant(decision->host_addr(), d1.st.code, host_id_.value(), host_.public_key(),
                                          *decision, proto::DISCOVERY_MODE_SERVER);
  ASSERT_TRUE(grant);

  clock_.advance(59s);
  // The first take returns the rights and uses the token up, so the same call on the next line
  // finds nothing.
  EXPECT_EQ(gate::take(host_.gate(), viewer_key_.public_key(), token_of(*decision)), 15u);
  EXPECT_EQ(gate::take(host_.gate(), viewer_key_.public_key(), token_of(*decision)), std::nullopt);

  // The first token is spent, so the expiry needs a fresh one. The limit is exclusive: 59 s still
  // worked above, exactly 60 s does not.
  auto d2 = pair(2);
  auto second = viewer_check_m4(d2.st, d2.m4);
  ASSERT_TRUE(second);
  clock_.advance(60s);
  EXPECT_EQ(gate::take(host_.gate(), viewer_key_.public_key(), token_of(*second)), std::nullopt);
}

TEST_F(Handshake, ViewerRefusesTamperedHostMessages) {
  auto st = m1(host_id_.value());
  ASSERT_TRUE(st);
  auto m2 = *host_check_m1(host_, st->m1, std::nullopt, false);
  const auto& hk = host_.device_key();
  auto other = new_key();
  using Ack = proto::IntentAck;
  struct Case {
    const char* name;
    proto::Signed msg;
    const char* want;
  };
  // resign edits the payload and signs it again. With the host's own key and the M2 context the
  // signature holds, so those rows reach the check behind it. The first two rows leave the payload
  // alone and change just the key or the context.
  std::vector<Case> cases = {
      {"signed by another key", resign<Ack>(m2, other, sign::SignContext::M2, [](Ack&) {}),
       "подпись хоста не сходится"},
      {"signed as M4", resign<Ack>(m2, hk, sign::SignContext::M4, [](Ack&) {}), "подпись хоста не сходится"},
      {"foreign intent",
       resign<Ack>(m2, hk, sign::SignContext::M2, [](Ack& a) { a.set_intent_id(std::string(16, 'x')); }),
       "чужой ответ"},
      {"short intent", resign<Ack>(m2, hk, sign::SignContext::M2, [](Ack& a) { a.mutable_intent_id()->pop_back(); }),
       "чужой ответ"},
      {"transcript", resign<Ack>(m2, hk, sign::SignContext::M2, [](Ack& a) { (*a.mutable_transcript_hash())[0] ^= 1; }),
       "транскрипт не совпал"},
      {"busy", resign<Ack>(m2, hk, sign::SignContext::M2, [](Ack& a) { a.set_status(Ack::Busy); }),
       "хост сейчас занят другим запросом"},
      {"refused", resign<Ack>(m2, hk, sign::SignContext::M2, [](Ack& a) { a.set_status(Ack::Refused); }),
       "хост не принимает запросы от этого устройства"},
      {"rate limited",
       resign<Ack>(m2, hk, sign::SignContext::M2,
                   [](Ack& a) { a.set_status(Ack::RateLimited), a.set_retry_after_ms(1); }),
       "слишком много запросов, попробуйте позже"},
      {"unknown status", resign<Ack>(m2, hk, sign::SignContext::M2, [](Ack& a) { a.set_status(Ack::IntentStatus(9)); }),
       "хост ответил не по протоколу"},
      {"short nonce", resign<Ack>(m2, hk, sign::SignContext::M2, [](Ack& a) { a.mutable_host_nonce()->pop_back(); }),
       "хост ответил не по протоколу"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // viewer_check_m2 writes the code and M2 into the pairing it is given. A copy per row keeps
    // the rows apart and lets the lines below show that a refused M2 stores neither.
    auto copy = *st;
    auto r = viewer_check_m2(copy, c.msg, viewer_key_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
    EXPECT_TRUE(copy.code.empty());
    EXPECT_FALSE(copy.m2);
  }
  // An M4 before M2 is refused without looking at it.
  EXPECT_EQ(viewer_check_m4(*st, m2).error().text(), "M4 раньше M2/M3");

  // The genuine M2 fills the pairing, which the M4 checks below depend on.
  auto m3 = viewer_check_m2(*st, m2, viewer_key_);
  ASSERT_TRUE(m3);
  auto m4 = *start(host_check_m3(host_, *m3)).get();
  using Dec = proto::Decision;
  // The last row is a properly signed "no": the text tells the user of a refusal, not of a broken
  // message.
  std::vector<Case> m4_cases = {
      {"M4 by another key", resign<Dec>(m4, other, sign::SignContext::M4, [](Dec&) {}), "подпись хоста не сходится"},
      {"M4 foreign intent", resign<Dec>(m4, hk, sign::SignContext::M4, [](Dec& d) { d.set_intent_id("x"); }),
       "чужой ответ"},
      {"M4 transcript", resign<Dec>(m4, hk, sign::SignContext::M4, [](Dec& d) { d.clear_transcript_hash(); }),
       "транскрипт не совпал"},
      {"M4 refusal", resign<Dec>(m4, hk, sign::SignContext::M4, [](Dec& d) { d.set_allow(false); }),
       "на хосте отклонили запрос"},
  };
  // All rows share one pairing with no copy. That the genuine M4 is accepted after them shows that
  // a failed check does not use the pairing up.
  for (auto& c : m4_cases) {
    SCOPED_TRACE(c.name);
    auto r = viewer_check_m4(*st, c.msg);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
  EXPECT_TRUE(viewer_check_m4(*st, m4));
}

TEST_F(Handshake, HostRefusesTamperedM1) {
  using CI = proto::ConnectIntent;
  auto st = m1(host_id_.value());
  ASSERT_TRUE(st);
  const auto& vk = viewer_key_;
  auto other = new_key();
  auto now = static_cast<std::uint64_t>(clock_.unix_secs());
  // Signed by the real server, but for another device's key: the signature holds and the key
  // comparison must catch it.
  auto foreign_binding = binding_for(server_key_, viewer_id_, other.public_key());
  // The reverse case: the right ID and the right key, signed by someone other than the server.
  auto self_signed = binding_for(other, viewer_id_, vk.public_key());
  struct Case {
    const char* name;
    proto::Signed msg;
    bool direct;
    const char* want;
  };
  // The first row flips one bit without signing again, so the signature itself fails. The other
  // rows are signed after the edit. Target 0 is refused here because M1 was forwarded; on a direct
  // connection it is accepted. The age limit works both ways, so 121 s fails in the past and in
  // the future.
  std::vector<Case> cases = {
      {"payload changed after signing",
       [&] {
         auto s = st->m1;
         s.mutable_payload()->back() ^= 1;
         return s;
       }(),
       false, "подпись M1 не сходится"},
      {"signed by another key", resign<CI>(st->m1, other, sign::SignContext::M1, [](CI&) {}), false,
       "подпись M1 не сходится"},
      {"binding not signed by the server",
       resign<CI>(st->m1, vk, sign::SignContext::M1, [&](CI& c) { *c.mutable_viewer_binding() = self_signed; }), false,
       "привязка ID не подписана сервером"},
      {"binding of another key on a direct connection",
       resign<CI>(st->m1, vk, sign::SignContext::M1, [&](CI& c) { *c.mutable_viewer_binding() = foreign_binding; }),
       true, "привязка ID клиента выдана другому ключу"},
      {"forwarded without binding",
       resign<CI>(st->m1, vk, sign::SignContext::M1, [](CI& c) { c.clear_viewer_binding(); }), false,
       "нет привязки ID клиента"},
      {"other target", resign<CI>(st->m1, vk, sign::SignContext::M1, [](CI& c) { c.set_target_id(123456789); }), false,
       "запрос адресован другому ID"},
      {"forwarded target 0", resign<CI>(st->m1, vk, sign::SignContext::M1, [](CI& c) { c.set_target_id(0); }), false,
       "запрос адресован другому ID"},
      {"121 s old", resign<CI>(st->m1, vk, sign::SignContext::M1, [&](CI& c) { c.set_created_at_unix(now - 121); }),
       false, "M1 устарел — сверьте часы"},
      {"121 s ahead", resign<CI>(st->m1, vk, sign::SignContext::M1, [&](CI& c) { c.set_created_at_unix(now + 121); }),
       false, "M1 устарел — сверьте часы"},
      {"short intent id", resign<CI>(st->m1, vk, sign::SignContext::M1, [](CI& c) { c.set_intent_id("short"); }), false,
       "некорректный intent_id"},
      {"no commitment", resign<CI>(st->m1, vk, sign::SignContext::M1, [](CI& c) { c.clear_sas_commit(); }), false,
       "нет обязательства кода проверки"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A direct row hands over the key the connection proved; a forwarded one has none to give.
    auto r = host_check_m1(host_, c.msg, c.direct ? std::optional(vk.public_key()) : std::nullopt, c.direct);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
  // A refused M1 must not take a place in the table, or bad requests could fill it.
  EXPECT_TRUE(host_.incoming_intents.empty());
  // Exactly 120 s passes.
  auto edge = resign<CI>(st->m1, vk, sign::SignContext::M1, [&](CI& c) { c.set_created_at_unix(now - 120); });
  EXPECT_TRUE(host_check_m1(host_, edge, std::nullopt, false));
}

TEST_F(Handshake, HostRefusesTamperedM3AndAForgedOneDoesNotCancelTheRequest) {
  using Rv = proto::Reveal;
  auto st = m1(host_id_.value());
  auto m2 = *host_check_m1(host_, st->m1, std::nullopt, false);
  auto m3 = *viewer_check_m2(*st, m2, viewer_key_);
  const auto& vk = viewer_key_;
  struct Case {
    const char* name;
    proto::Signed msg;
    const char* want;
  };
  // These rows fail at the lookup or at the signature, before the request is consumed. An intent
  // ID travels in the open, so knowing it must not be enough to cancel somebody's request.
  std::vector<Case> cases = {
      {"unknown intent",
       resign<Rv>(m3, vk, sign::SignContext::M3, [](Rv& r) { r.set_intent_id(std::string(16, 'q')); }),
       "нет такого запроса"},
      {"short intent", resign<Rv>(m3, vk, sign::SignContext::M3, [](Rv& r) { r.set_intent_id("q"); }),
       "некорректный intent_id"},
      {"signed by another key", resign<Rv>(m3, new_key(), sign::SignContext::M3, [](Rv&) {}), "подпись M3 не сходится"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = start(host_check_m3(host_, c.msg)).get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
  // The forged M3 above left the request in place: the real one still pairs.
  EXPECT_TRUE(start(host_check_m3(host_, m3)).get());
  // A second M3 for the same request finds nothing.
  EXPECT_EQ(start(host_check_m3(host_, m3)).get().error().text(), "нет такого запроса");

  // Checks after the signature: each consumes its request.
  std::vector<std::pair<const char*, std::function<void(Rv&)>>> late = {
      {"транскрипт не совпал", [](Rv& r) { (*r.mutable_transcript_hash())[3] ^= 1; }},
      {"некорректное раскрытие", [](Rv& r) { r.mutable_viewer_nonce()->pop_back(); }},
      {"раскрытое значение не совпадает с обязательством", [](Rv& r) { (*r.mutable_viewer_nonce())[0] ^= 1; }},
  };
  // Each row opens its own request, because the failed check uses it up.
  for (auto& [want, change] : late) {
    SCOPED_TRACE(want);
    auto s = m1(host_id_.value());
    auto a = *host_check_m1(host_, s->m1, std::nullopt, false);
    auto good = *viewer_check_m2(*s, a, viewer_key_);
    // Signed with the viewer's real key, so the signature passes and the altered field is what
    // fails. In the last row one flipped bit of the nonce no longer matches the commitment sent in
    // M1.
    auto bad = resign<Rv>(good, vk, sign::SignContext::M3, change);
    auto r = start(host_check_m3(host_, bad)).get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), want);
    // Even the untouched M3 is now refused: a request allows one try at the reveal, so a viewer
    // can't go on trying other values.
    EXPECT_EQ(start(host_check_m3(host_, good)).get().error().text(), "нет такого запроса");
  }
}

TEST_F(Handshake, PendingRequestExpiresAfter120Seconds) {
  auto st = m1(host_id_.value());
  auto m2 = *host_check_m1(host_, st->m1, std::nullopt, false);
  auto m3 = *viewer_check_m2(*st, m2, viewer_key_);
  // Exactly 120 s is already too late here, while an M1 created exactly 120 s ago still passes its
  // own age check.
  clock_.advance(120s);
  EXPECT_EQ(start(host_check_m3(host_, m3)).get().error().text(), "нет такого запроса");
}

TEST_F(Handshake, RateLimitIsPerViewerWithAGlobalCap) {
  // Being over the limit is not an error of host_check_m1: it still returns a signed M2, and the
  // verdict is in its status. Hence the decoding here.
  auto status_of = [&](const sign::DeviceKey& key, std::optional<proto::Signed> binding) {
    auto st = build_m1(key, binding, host_id_.value(), host_.public_key(), "x", 1, clock_);
    auto m2 = host_check_m1(host_, st->m1, std::nullopt, false);
    EXPECT_TRUE(m2) << m2.error().full();
    auto ack = *proto::decode<proto::IntentAck>(sign::ByteView(m2->payload()));
    return std::pair(ack.status(), ack.retry_after_ms());
  };
  // Five requests with one key pass and the sixth is limited, all at the same instant of the
  // manual clock.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(status_of(viewer_key_, viewer_binding_).first, proto::IntentAck::Accepted);
  auto limited = status_of(viewer_key_, viewer_binding_);
  EXPECT_EQ(limited.first, proto::IntentAck::RateLimited);
  EXPECT_EQ(limited.second, 60000u);
  // The sixth request got an answer but no place in the table.
  EXPECT_EQ(host_.incoming_intents.size(), 5u);

  // Another viewer is not locked out by the first one.
  auto other = new_key();
  // The second viewer has its own key and its own ID, so it shares neither with the limited one.
  auto other_binding = binding_for(server_key_, make_id(22233344), other.public_key());
  EXPECT_EQ(status_of(other, other_binding).first, proto::IntentAck::Accepted);

  clock_.advance(600s);
  EXPECT_EQ(status_of(viewer_key_, viewer_binding_).first, proto::IntentAck::Accepted);
}

// Throw-away keys fill the table: the oldest unanswered request makes room
// for the next, so a real viewer still pairs; a known viewer's request is
// never pushed out by strangers, and one the user is being asked about is
// not either.
TEST_F(Handshake, FullTablePushesOutTheOldestUnansweredRequest) {
  auto c = config();
  // Small enough for the 200 requests below to overflow it several times.
  c.global_limit = 64;
  auto known_key = new_key();
  Key32 known = known_key.public_key();
  // The predicate captures a copy of the key, so it does not depend on the local variable.
  c.known_viewer = [known](const Key32& k) { return k == known; };
  PairingClient host(new_key(), c);
  // The requests below are addressed to host_id_, so this second host takes the same ID, with a
  // binding for its own key.
  host.set_identity(host_id_, binding_for(server_key_, host_id_, host.public_key()));
  // A request stopped after M2: what the viewer needs to go on to M3 later, when the table has
  // changed.
  struct Open {
    ViewerPairing st;
    proto::Signed m2;
  };
  // Each caller brings its own key and ID, so the limit of five per viewer stays out of the way
  // and the global one is what gets tested.
  auto request = [&](const sign::DeviceKey& key, std::uint32_t id) {
    auto st = build_m1(key, binding_for(server_key_, make_id(id), key.public_key()), host_id_.value(),
                       host.public_key(), "", 1, clock_);
    auto m2 = host_check_m1(host, st->m1, std::nullopt, false);
    EXPECT_TRUE(m2) << m2.error().full();
    // Accepted even when the table is full, because an older request gives up its place.
    EXPECT_EQ(proto::decode<proto::IntentAck>(sign::ByteView(m2->payload()))->status(), proto::IntentAck::Accepted);
    return Open{std::move(*st), *m2};
  };
  auto finish = [&](const sign::DeviceKey& key, Open& o) {
    auto m3 = viewer_check_m2(o.st, o.m2, key);
    EXPECT_TRUE(m3);
    return start(host_check_m3(host, *m3)).get();
  };

  // The known viewer comes first on purpose: by age alone it would be the first to go. The first
  // stranger after it is the one that should.
  auto known_open = request(known_key, 30000000);
  auto first_stranger_key = new_key();
  auto first_stranger = request(first_stranger_key, 30000001);
  for (std::uint32_t i = 0; i < 200; ++i) (void)request(new_key(), 30000100 + i);
  // 201 strangers asked for 64 places, so 137 were pushed out. The known viewer's request stands
  // outside that count, which gives the extra one.
  EXPECT_EQ(host.recent_intents.size(), 64u + 1);  // strangers' places, and the known viewer's
  EXPECT_EQ(host.incoming_intents.size(), 64u + 1);

  auto viewer = request(viewer_key_, 12345678);
  EXPECT_TRUE(finish(viewer_key_, viewer));
  EXPECT_TRUE(finish(known_key, known_open)) << "a known viewer was pushed out";
  // The viewer's side knows nothing of the loss: its M2 check still passes, and the host refuses
  // at M3.
  EXPECT_EQ(finish(first_stranger_key, first_stranger).error().text(), "нет такого запроса");

  // A request whose connection closed before M3 frees its place at once.
  auto gone = request(new_key(), 30000099);
  // Taken after the request went in, so the drop below must lower the count by exactly one.
  auto before = host.recent_intents.size();
  host_drop_m1(host, gone.st.m1);
  EXPECT_EQ(host.recent_intents.size(), before - 1);
}

// Strangers whose requests the person is being asked about hold every place
// strangers may: the next stranger is refused, a known viewer still pairs
// (and is told to the question as known).
TEST_F(Handshake, KnownViewerPairsWhileStrangersHoldEveryPlace) {
  auto c = config();
  c.global_limit = 8;
  auto known_key = new_key();
  c.known_viewer = [k = known_key.public_key()](const Key32& key) { return key == k; };
  PairingClient host(new_key(), c);
  host.set_identity(host_id_, binding_for(server_key_, host_id_, host.public_key()));
  // Strangers' questions stay open; a known viewer's is allowed.
  std::atomic<int> asked{0};
  // The handler captures the test and a local counter, so its tasks must end before this test
  // returns; the loop at the bottom sees to that. The 10 h sleep uses the manual clock and costs
  // no real time.
  host.set_request_handler([this, &asked](AccessRequest r) -> core::Task<std::optional<AccessAnswer>> {
    ++asked;
    if (r.known) co_return AccessAnswer{true, false, false, false};
    co_await clock_.sleep(std::chrono::hours(10));
    co_return std::nullopt;
  });
  std::vector<std::future<Result<proto::Signed>>> open;
  // Returns false when the host's M2 turns the request down. Otherwise it sends M3 and keeps the
  // future unread, because a stranger's answer will not come for now.
  auto ask = [&](const sign::DeviceKey& key, std::uint32_t id) -> bool {
    auto st = build_m1(key, binding_for(server_key_, make_id(id), key.public_key()), host_id_.value(),
                       host.public_key(), "", 1, clock_);
    auto m2 = host_check_m1(host, st->m1, std::nullopt, false);
    EXPECT_TRUE(m2) << m2.error().full();
    if (proto::decode<proto::IntentAck>(sign::ByteView(m2->payload()))->status() != proto::IntentAck::Accepted) {
      return false;
    }
    auto m3 = viewer_check_m2(*st, *m2, key);
    EXPECT_TRUE(m3);
    // The question runs on the executor while the test goes on, which lets several stay open at
    // once.
    open.push_back(start(host_check_m3(host, *m3)));
    return true;
  };
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(ask(new_key(), 30000100 + i)) << i;
  // A request not yet asked about could be pushed out by a newcomer. Waiting for all eight
  // questions makes sure that none of the places can be freed when the ninth stranger comes.
  ASSERT_TRUE(zavc::test::wait_until([&] { return asked == 8; }));
  EXPECT_FALSE(ask(new_key(), 30000200)) << "a ninth stranger got in";
  ASSERT_TRUE(ask(known_key, 30000000)) << "the known viewer was refused";
  // The known viewer was added last. Its answer comes at once, so get() returns without a move of
  // the clock.
  auto m4 = open.back().get();
  ASSERT_TRUE(m4) << m4.error().full();
  EXPECT_TRUE(proto::decode<proto::Decision>(sign::ByteView(m4->payload()))->allow());
  // The strangers' questions end unanswered.
  clock_.advance(std::chrono::hours(11));
  for (auto& f : open) {
    // The known viewer's future was already read above and is no longer valid; a second get() on
    // it would be undefined. For the rest the result is of no interest: get() just waits until the
    // task has ended.
    if (f.valid()) (void)f.get();
  }
}

TEST_F(Handshake, DirectConnectionTakesTheConnectionKeyAndTargetZero) {
  auto st = m1(0, 1, /*with_binding=*/false);
  // The key from the connection takes the place of the missing binding.
  auto m2 = host_check_m1(host_, st->m1, viewer_key_.public_key(), true);
  ASSERT_TRUE(m2) << m2.error().full();
  auto m3 = viewer_check_m2(*st, *m2, viewer_key_);
  auto m4 = start(host_check_m3(host_, *m3)).get();
  ASSERT_TRUE(m4);
  EXPECT_TRUE(answerer_.last->direct);
  // The ID comes from the binding, so without one the person is shown a request with no ID.
  EXPECT_FALSE(answerer_.last->viewer_id);
}

TEST_F(Handshake, UnansweredRequestEndsAsUnansweredAfter75Seconds) {
  answerer_.never = true;
  auto st = m1(host_id_.value());
  auto m2 = *host_check_m1(host_, st->m1, std::nullopt, false);
  auto m3 = *viewer_check_m2(*st, m2, viewer_key_);
  auto fut = start(host_check_m3(host_, m3));
  // Move the clock only when both sleeps are registered. One that began after the jump would count
  // its time from there and not end.
  ASSERT_TRUE(test::wait_until([&] { return clock_.sleepers() >= 2; }));
  clock_.advance(75s);
  auto m4 = fut.get();
  // Silence still ends in a signed M4, not in an error, so the viewer gets an answer it can check.
  ASSERT_TRUE(m4) << m4.error().full();
  auto d = *proto::decode<proto::Decision>(sign::ByteView(m4->payload()));
  EXPECT_FALSE(d.allow());
  // A refusal must give away nothing usable: no address, no token, no rights.
  EXPECT_FALSE(d.has_host_addr());
  EXPECT_TRUE(d.session_token().empty());
  EXPECT_EQ(d.granted_permissions(), 0u);
  EXPECT_NE(d.expires_at_unix(), 0u);
  // This flag separates silence from a "no"; the viewer shows a different text for each.
  EXPECT_TRUE(d.unanswered());
  EXPECT_EQ(viewer_check_m4(*st, *m4).error().text(), "на хосте не ответили");
  // The request's place is free again, and no token was left at the gate.
  EXPECT_TRUE(host_.recent_intents.empty());
  EXPECT_EQ(host_.gate().size(), 0u);
}

// Key and context are parameters so that a test can also build withdraws signed by the wrong party
// or as another kind of message.
proto::Signed withdraw_of(const sign::DeviceKey& key, sign::DeviceContext ctx, const std::string& intent_id) {
  proto::Withdraw w;
  w.set_intent_id(intent_id);
  auto payload = proto::encode(w);
  return to_proto(sign::crypto::sign(key, ctx, std::string(payload.begin(), payload.end())));
}

// The raw bytes of the ID, not hex: the form the message field carries.
std::string intent_of(const ViewerPairing& st) { return std::string(sign::ByteView(st.intent_id).str()); }

// Only the viewer who asked takes its open question back: its withdraw ends
// the question at once with no M4; forged ones leave a question running
// until its own end.
TEST_F(Handshake, OnlyTheAskingViewerWithdrawsItsOpenQuestion) {
  // With no answer coming, the question stays open until it is withdrawn or times out.
  answerer_.never = true;
  auto first = m1(host_id_.value());
  auto a1 = *host_check_m1(host_, first->m1, std::nullopt, false);
  auto r1 = *viewer_check_m2(*first, a1, viewer_key_);
  auto withdrawn = start(host_check_m3(host_, r1));
  ASSERT_TRUE(test::wait_until([&] {
    // The host's task fills this table on another thread, hence the lock. The entry also shows
    // that the question is really open, so the withdraw below doesn't meet the request at an
    // earlier stage.
    std::lock_guard lock(host_.asked_mutex);
    return host_.asked_intents.size() == 1;
  }));
  EXPECT_TRUE(host_withdraw(host_, withdraw_of(viewer_key_, sign::SignContext::Withdraw, intent_of(*first))));
  // No clock moved, so it is the withdraw that ended the task, and with an error where a timeout
  // would have produced an M4.
  auto ended = withdrawn.get();
  ASSERT_FALSE(ended) << "an M4 came";
  EXPECT_EQ(ended.error().text(), "запрос снят");
  EXPECT_TRUE(host_.asked_intents.empty());
  EXPECT_TRUE(host_.recent_intents.empty());
  EXPECT_EQ(host_.gate().size(), 0u);
  // Once ended there is nothing left to take back.
  EXPECT_FALSE(host_withdraw(host_, withdraw_of(viewer_key_, sign::SignContext::Withdraw, intent_of(*first))));

  auto st = m1(host_id_.value());
  auto m2 = *host_check_m1(host_, st->m1, std::nullopt, false);
  auto m3 = *viewer_check_m2(*st, m2, viewer_key_);
  auto asked = start(host_check_m3(host_, m3));
  ASSERT_TRUE(test::wait_until([&] {
    std::lock_guard lock(host_.asked_mutex);
    return host_.asked_intents.size() == 1;
  }));
  // Built but not sent to the host: its intent ID has the right form, yet the host holds no such
  // request.
  auto other = m1(host_id_.value());
  struct Case {
    const char* name;
    proto::Signed msg;
  };
  // Key, context and intent ID must all fit. The third row uses the right key and the right ID,
  // but a signature made for M3 does not count as a withdraw.
  std::vector<Case> forged = {
      {"signed by another key", withdraw_of(new_key(), sign::SignContext::Withdraw, intent_of(*st))},
      {"signed by the host", withdraw_of(host_.device_key(), sign::SignContext::Withdraw, intent_of(*st))},
      {"signed as a reveal", withdraw_of(viewer_key_, sign::SignContext::M3, intent_of(*st))},
      {"another request", withdraw_of(viewer_key_, sign::SignContext::Withdraw, intent_of(*other))},
      {"a short intent id", withdraw_of(viewer_key_, sign::SignContext::Withdraw, "q")},
  };
  // A real signature over this request's withdraw, joined to a payload that names the other
  // request.
  proto::Signed swapped = withdraw_of(viewer_key_, sign::SignContext::Withdraw, intent_of(*st));
  swapped.set_payload(withdraw_of(viewer_key_, sign::SignContext::Withdraw, intent_of(*other)).payload());
  forged.push_back({"payload of another request", swapped});
  for (auto& c : forged) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(host_withdraw(host_, c.msg));
  }
  // Not withdrawn: the question runs to its own end.
  ASSERT_TRUE(test::wait_until([&] { return clock_.sleepers() >= 2; }));
  clock_.advance(75s);
  auto m4 = asked.get();
  ASSERT_TRUE(m4) << m4.error().full();
  // The text for silence, not the one for a withdrawn request: the question outlived all the
  // forgeries.
  EXPECT_EQ(viewer_check_m4(*st, *m4).error().text(), "на хосте не ответили");
  EXPECT_TRUE(host_.asked_intents.empty());
}

// A request taken back before its M3 is dropped: the late M3 finds nothing,
// and the viewer's place under the rate limit is free again.
TEST_F(Handshake, WithdrawBeforeTheRevealDropsTheRequest) {
  auto st = m1(host_id_.value());
  auto m2 = *host_check_m1(host_, st->m1, std::nullopt, false);
  // M3 is made now but held back, so that it can arrive after the withdraw.
  auto m3 = *viewer_check_m2(*st, m2, viewer_key_);
  // A stranger's signature changes nothing, even before the question: the request keeps its place.
  EXPECT_FALSE(host_withdraw(host_, withdraw_of(new_key(), sign::SignContext::Withdraw, intent_of(*st))));
  EXPECT_EQ(host_.recent_intents.size(), 1u);
  EXPECT_TRUE(host_withdraw(host_, withdraw_of(viewer_key_, sign::SignContext::Withdraw, intent_of(*st))));
  EXPECT_TRUE(host_.recent_intents.empty());
  EXPECT_EQ(start(host_check_m3(host_, m3)).get().error().text(), "нет такого запроса");
  EXPECT_FALSE(answerer_.last) << "nobody was asked";
}

TEST(Rights, FromModeAndAnswer) {
  const AccessAnswer all{true, true, true, true}, none{true, false, false, false}, files{true, false, false, true};
  struct Case {
    std::uint32_t mode;
    AccessAnswer answer;
    std::uint64_t want;
  };
  // Mode 1 starts from 1 and adds 2, 4 and 8 for the answer's flags. Mode 3 has no such base: 8
  // with the last flag, 0 without flags. Mode 4 gives 24 (16 + 8) with no flag set. The remaining
  // modes fall back to 1 however generous the answer, so an unknown mode can't widen the rights.
  for (auto c : {Case{1, all, 15}, Case{1, none, 1}, Case{2, all, 1}, Case{0, all, 1}, Case{3, files, 8},
                 Case{3, none, 0}, Case{4, none, 24}, Case{5, all, 1}, Case{7, all, 1}, Case{0xffffffff, all, 1}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(rights_for(c.mode, c.answer), c.want);
  }
}

TEST(DisplayName, Cleaning) {
  // The letter takes two bytes in UTF-8. A cap counted in bytes would leave 32 letters, so this
  // row shows that the 64 counts characters.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "я";
  std::string sixty_four;
  for (int i = 0; i < 64; ++i) sixty_four += "я";
  struct Case {
    std::string in, want;
  };
  // Control characters, line separators and direction marks are removed, not replaced by a space,
  // so "Пётр" and "Ив" join up. Spaces at the ends are trimmed. A name made of nothing else ends
  // up empty, so callers must expect an empty result.
  for (const auto& c : std::vector<Case>{
           {hundred, sixty_four},
           {"Ан\u202Eна", "Анна"},
           {"   ", ""},
           {"\x01\x1f\x7f\u200E\u2067 ", ""},
           {"  Пётр\u2028Ив  ", "ПётрИв"},
           {"a\u0085b", "ab"},
       }) {
    EXPECT_EQ(clean_display_name(c.in), c.want) << c.in;
  }
}

TEST(Binding, OnlyTheServersSignatureCounts) {
  auto server = new_key();
  auto device = new_key();
  auto id = make_id(48291305);
  auto good = binding_for(server, id, device.public_key());
  auto r = verify_binding(server.verifying_key(), good);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->device_id(), id.value());
  // A 31-byte key passes here; its users refuse it.
  auto short_key = binding_for(server, id, sign::ByteView(device.public_key()).subspan(0, 31));
  EXPECT_TRUE(verify_binding(server.verifying_key(), short_key));
  auto other = binding_for(new_key(), id, device.public_key());
  EXPECT_EQ(verify_binding(server.verifying_key(), other).error().text(), "привязка ID не подписана сервером");
  // Properly signed by the server, but the two bytes are an unfinished field tag and don't parse.
  // The caller gets the same text as for a wrong signature.
  proto::Signed not_binding = to_proto(sign::crypto::sign_id_binding(server, std::string("\xff\xff", 2)));
  EXPECT_EQ(verify_binding(server.verifying_key(), not_binding).error().text(), "привязка ID не подписана сервером");
}

TEST(ErrorCodes, Texts) {
  // Compared with each other and not with a literal: the two codes must share one text, whatever
  // its wording.
  EXPECT_EQ(rdv::error_code_text(4), rdv::error_code_text(5));
  EXPECT_EQ(rdv::error_code_text(6), "такого ID нет");
  // 0 and 12 have no text of their own and get the fallback.
  EXPECT_EQ(rdv::error_code_text(0), "неизвестная ошибка");
  EXPECT_EQ(rdv::error_code_text(12), "неизвестная ошибка");
}

TEST(ToHex, FirstFourBytes) {
  std::array<std::uint8_t, 32> k{};
  // 0x0A and 0x00 check that each byte keeps two digits, in lower case. The fifth byte is set so
  // that printing more than four would show.
  k[0] = 0x0A, k[1] = 0xFF, k[2] = 0x00, k[3] = 0x7B, k[4] = 0x99;
  EXPECT_EQ(to_hex(k), "0aff007b");
}

}  // namespace
}  // namespace zavc::net::pairing
