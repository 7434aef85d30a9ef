// The mail boxes of the server: statuses per item, the sender taken from
// the session, pushes, pages that fit a frame, acknowledgements, a database
// kept across a restart, and the fault switches.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "mail/mail_service.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::server::mail {
namespace {

constexpr std::uint32_t k_alice = 100000005;
constexpr std::uint32_t k_bob = 200000008;
constexpr std::uint32_t k_carol = 300000001;

Sender sender(std::uint32_t id, std::uint8_t fill) {
  Sender s{id, {}};
  s.key.fill(fill);
  return s;
}

struct Box {
  std::mutex pushes_mutex;  // parallel senders push from their threads
  std::map<std::uint32_t, std::vector<proto::RdvServerMsg>> pushes;
  std::shared_ptr<MailService> svc;
  std::uint64_t now = 1700000000;

  explicit Box(std::string path = ":memory:", Limits limits = {}) {
    Hooks h;
    h.known_id = [](std::uint32_t id) { return id == k_alice || id == k_bob || id == k_carol; };
    h.push = [this](std::uint32_t to, const proto::RdvServerMsg& m) {
      std::lock_guard lock(pushes_mutex);
      pushes[to].push_back(m);
    };
    h.now_unix = [this] { return now; };
    auto s = MailService::open(std::move(path), nullptr, std::move(h), limits);
    EXPECT_TRUE(s) << s.error().full();
    svc = *s;
  }

  proto::RdvServerMsg send(const Sender& from, std::vector<std::pair<std::uint32_t, std::string>> items) {
    proto::RdvClientMsg req;
    for (auto& [to, blob] : items) {
      auto* out = req.mutable_mail_send()->add_items();
      out->set_to_id(to);
      out->set_blob(blob);
      out->set_notify(1);
    }
    auto o = svc->answer(from, req);
    return o.reply.value_or(proto::RdvServerMsg{});
  }
  std::vector<int> statuses(const Sender& from, std::vector<std::pair<std::uint32_t, std::string>> items) {
    auto r = send(from, std::move(items));
    return {r.mail_sent().status().begin(), r.mail_sent().status().end()};
  }
  Outcome fetch(const Sender& self, std::uint64_t after, std::uint32_t limit) {
    proto::RdvClientMsg req;
    req.mutable_mail_fetch()->set_after_id(after);
    req.mutable_mail_fetch()->set_limit(limit);
    return svc->answer(self, req);
  }
  Outcome ack(const Sender& self, std::uint64_t up_to) {
    proto::RdvClientMsg req;
    req.mutable_mail_ack()->set_up_to_id(up_to);
    return svc->answer(self, req);
  }
};

TEST(MailService, StatusPerItemInRequestOrder) {
  Faults capped;
  capped.mailbox_cap = 1;
  Faults limited;
  limited.rate_limit = 2;
  Faults off;
  off.disabled = true;
  struct Case {
    const char* name;
    Faults faults;
    std::vector<std::pair<std::uint32_t, std::string>> items;
    std::vector<int> want;
  };
  const std::string big(12289, 'x');
  const std::string largest(12288, 'x');
  const std::vector<Case> cases = {
      {"known and unknown recipients", {}, {{k_bob, "a"}, {123456789, "b"}, {k_carol, "c"}}, {1, 2, 1}},
      {"size limit", {}, {{k_bob, largest}, {k_bob, big}, {k_bob, ""}}, {1, 5, 5}},
      {"mailbox cap", capped, {{k_bob, "a"}, {k_bob, "b"}, {k_carol, "c"}}, {1, 3, 1}},
      {"rate limit counted down", limited, {{k_bob, "a"}, {k_bob, "b"}, {k_bob, "c"}}, {4, 4, 1}},
      {"switched off", off, {{k_bob, "a"}, {123456789, "b"}}, {6, 6}},
  };
  for (const auto& c : cases) {
    Box box;
    box.svc->set_faults(c.faults);
    EXPECT_EQ(box.statuses(sender(k_alice, 1), c.items), c.want) << c.name;
  }
}

// Connections are served in parallel: senders that race for the last places
// of one mailbox never fill it past its cap.
TEST(MailService, ParallelSendersStopAtTheCap) {
  Limits limits;
  limits.mailbox_cap = 20;
  Box box(":memory:", limits);
  std::atomic<int> accepted{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        for (int status : box.statuses(sender(k_alice, static_cast<std::uint8_t>(t)), {{k_bob, "x"}})) {
          if (status == proto::MailSent::Ok) ++accepted;
        }
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(accepted.load(), 20);
  EXPECT_EQ(box.svc->waiting(k_bob), 20u);
}

// One sender floods a box: past its share it gets MailboxFull while others
// still get through; past its allowance every item is RateLimited until time
// refills it.
TEST(MailService, ASenderKeepsToItsShareAndRate) {
  Limits limits;
  limits.sender_share = 50;
  limits.sender_burst = 80;
  limits.sender_rate = 2;
  Box box(":memory:", limits);
  const auto alice = sender(k_alice, 1);
  auto statuses = [&](std::uint32_t to, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(box.statuses(alice, {{to, "x"}}).at(0));
    return out;
  };
  auto count = [](const std::vector<int>& v, int status) { return std::count(v.begin(), v.end(), status); };
  const auto to_bob = statuses(k_bob, 60);
  EXPECT_EQ(count(std::vector(to_bob.begin(), to_bob.begin() + 50), 1), 50);
  EXPECT_EQ(count(std::vector(to_bob.begin() + 50, to_bob.end()), 3), 10);
  EXPECT_EQ(box.statuses(sender(k_carol, 3), {{k_bob, "y"}}), std::vector<int>{1});
  // Alice still reaches another box, until her allowance of 80 is spent.
  const auto to_carol = statuses(k_carol, 25);
  EXPECT_EQ(count(std::vector(to_carol.begin(), to_carol.begin() + 20), 1), 20);
  EXPECT_EQ(count(std::vector(to_carol.begin() + 20, to_carol.end()), 4), 5);
  // Two seconds give four more.
  box.now += 2;
  EXPECT_EQ(statuses(k_carol, 5), (std::vector<int>{1, 1, 1, 1, 4}));
  // Rules of the test server lift both.
  EXPECT_EQ(parse_faults({"share=7", "burst=9"})->sender_share, 7u);
  EXPECT_EQ(parse_faults({"share=7", "burst=9"})->sender_burst, 9u);
}

// IDs cost nothing: senders the owner never wrote to share part of a box,
// so throw-away ones fill that part and no more. Someone the owner writes
// with still gets in, and a stranger the owner answers is one no longer.
// Their first few items each find a small room past that part, as long as
// it lasts.
TEST(MailService, StrangersTogetherSharePartOfABox) {
  Limits limits;
  limits.mailbox_cap = 50;
  limits.sender_share = 5;
  limits.strangers_cap = 25;
  limits.first_room = 10;
  Box box(":memory:", limits);
  const auto bob = sender(k_bob, 2);
  ASSERT_EQ(box.statuses(bob, {{k_carol, "привет"}}), std::vector<int>{1});
  const std::vector<std::pair<std::uint32_t, std::string>> five(5, {k_bob, "x"});
  const std::vector<int> ok(5, proto::MailSent::Ok), full(5, proto::MailSent::MailboxFull);
  for (std::uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(box.statuses(sender(900000001 + i, 9), five), i < 7 ? ok : full) << i;
  }
  EXPECT_EQ(box.statuses(sender(k_carol, 3), five), ok) << "the one bob wrote to";
  const auto alice = sender(k_alice, 1);
  EXPECT_EQ(box.statuses(alice, five), full);
  ASSERT_EQ(box.statuses(bob, {{k_alice, "ответ"}}), std::vector<int>{1});
  EXPECT_EQ(box.statuses(alice, five), ok) << "answered, no stranger";
  EXPECT_EQ(box.svc->waiting(k_bob), 45u);
}

// Five throw-away IDs send as many items as one sender may to an offline
// box (a fifth of the usual box here), from one network or from five; a
// real newcomer's texts come after them, from that network or another. The
// strangers' room is shared by network too, and a newcomer's first five
// items have a room of their own. The owner hears how many strangers'
// items found no room, until it acknowledges.
TEST(MailService, ThrowAwayIdsLeaveRoomForANewcomersFirstTexts) {
  Limits limits;
  limits.mailbox_cap = 1000;
  limits.sender_share = 100;
  limits.strangers_cap = 500;
  limits.stranger_network_share = 100;
  limits.first_room = 50;
  limits.first_room_network = 25;
  struct Case {
    const char* name;
    bool one_network;  // the five IDs share a network
    const char* newcomer;
    int stored;  // of the 500
    int sixth;   // the newcomer's sixth text; its first five find room
  };
  const Case cases[] = {
      {"one network, a newcomer of it", true, "10.0.0.0/24", 100 + 4 * 5, proto::MailSent::MailboxFull},
      {"one network, a newcomer of another", true, "10.9.0.0/24", 100 + 4 * 5, proto::MailSent::Ok},
      {"five networks, a newcomer of a sixth", false, "10.9.0.0/24", 500, proto::MailSent::MailboxFull},
      {"five networks, a newcomer of one of them", false, "10.0.0.0/24", 500, proto::MailSent::MailboxFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Box box(":memory:", limits);
    int stored = 0;
    for (std::uint32_t i = 0; i < 5; ++i) {
      auto spam = sender(900000001 + i, 9);
      spam.network = c.one_network ? "10.0.0.0/24" : "10." + std::to_string(i) + ".0.0/24";
      for (int st : box.statuses(spam, std::vector<std::pair<std::uint32_t, std::string>>(100, {k_bob, "junk"})))
        stored += st == proto::MailSent::Ok;
    }
    EXPECT_EQ(stored, c.stored);
    auto newcomer = sender(k_alice, 1);
    newcomer.network = c.newcomer;
    const auto got = box.statuses(newcomer, std::vector<std::pair<std::uint32_t, std::string>>(6, {k_bob, "привет"}));
    EXPECT_EQ(std::count(got.begin(), got.begin() + 5, int(proto::MailSent::Ok)), 5) << "its first five";
    EXPECT_EQ(got.back(), c.sixth) << "its sixth";

    const auto bob = sender(k_bob, 2);
    const std::uint64_t refused = 500 - stored + (c.sixth == proto::MailSent::Ok ? 0 : 1);
    auto page = box.fetch(bob, 0, 50).reply->mail_batch();
    EXPECT_EQ(page.refused(), refused);
    EXPECT_EQ(box.fetch(bob, page.items(49).id(), 50).reply->mail_batch().refused(), refused) << "a later page";
    box.ack(bob, page.items(49).id());
    EXPECT_EQ(box.fetch(bob, 0, 50).reply->mail_batch().refused(), 0u) << "heard";
  }
}

// An acknowledgement hears what the pages told, not refusals made since;
// those an empty page tells are heard at once, nothing following it to
// acknowledge. Refusals of someone the owner wrote to are the sender's to
// hear, not counted.
TEST(MailService, RefusalsAreHeardOnceEachByTheOwner) {
  Limits limits;
  limits.mailbox_cap = 1;
  Box box(":memory:", limits);
  const auto alice = sender(k_alice, 1), bob = sender(k_bob, 2), carol = sender(k_carol, 3);
  ASSERT_EQ(box.statuses(bob, {{k_carol, "привет"}}), std::vector<int>{1});
  EXPECT_EQ(box.statuses(alice, {{k_bob, "a"}, {k_bob, "b"}, {k_bob, "c"}}), (std::vector<int>{1, 3, 3}));
  EXPECT_EQ(box.statuses(carol, {{k_bob, "d"}}), std::vector<int>{3}) << "bob wrote to carol";
  auto page = box.fetch(bob, 0, 50).reply->mail_batch();
  EXPECT_EQ(page.refused(), 2u);
  box.ack(bob, page.items(0).id());

  EXPECT_EQ(box.statuses(alice, {{k_bob, "e"}, {k_bob, "f"}}), (std::vector<int>{1, 3}));
  page = box.fetch(bob, 0, 50).reply->mail_batch();
  EXPECT_EQ(page.refused(), 1u);
  EXPECT_EQ(box.statuses(alice, {{k_bob, "g"}}), std::vector<int>{3}) << "after the page, before its acknowledgement";
  box.ack(bob, page.items(0).id());
  const auto empty = box.fetch(bob, 0, 50).reply->mail_batch();
  EXPECT_EQ(empty.items_size(), 0);
  EXPECT_EQ(empty.refused(), 1u);
  EXPECT_EQ(box.fetch(bob, 0, 50).reply->mail_batch().refused(), 0u);
}

// A box an older server kept, without the senders' networks, opens and
// keeps working: its items count as of one network of their own.
TEST(MailService, ABoxOfAnOlderServerOpens) {
  test::TempDir dir;
  const auto path = (dir.path() / "older.sqlite").string();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE mail_items (id INTEGER PRIMARY KEY AUTOINCREMENT, to_id INTEGER NOT NULL, "
                           "from_id INTEGER NOT NULL, from_key BLOB NOT NULL, blob BLOB NOT NULL, received_at INTEGER "
                           "NOT NULL);"
                           "INSERT INTO mail_items (to_id, from_id, from_key, blob, received_at) VALUES "
                           "(200000008, 100000005, zeroblob(32), 'before', 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  Box box(path);
  auto alice = sender(k_alice, 1);
  alice.network = "10.0.0.0/24";
  EXPECT_EQ(box.statuses(alice, {{k_bob, "after"}}), std::vector<int>{1});
  const auto b = box.fetch(sender(k_bob, 2), 0, 50).reply->mail_batch();
  ASSERT_EQ(b.items_size(), 2);
  EXPECT_EQ(b.items(0).blob(), "before");
  EXPECT_EQ(b.items(1).blob(), "after");
}

TEST(MailService, FaultSwitches) {
  const auto alice = sender(k_alice, 1);
  const auto bob = sender(k_bob, 2);
  {
    // A short status list: the item without a status is not stored.
    Box box;
    Faults f;
    f.short_status = 1;
    box.svc->set_faults(f);
    EXPECT_EQ(box.statuses(alice, {{k_bob, "a"}, {k_bob, "b"}}), (std::vector<int>{1}));
    EXPECT_EQ(box.svc->waiting(k_bob), 1u);
    EXPECT_EQ(box.statuses(alice, {{k_bob, "b"}}), (std::vector<int>{1}));
  }
  {
    // A withheld MailSend reply still stores the items.
    Box box;
    Faults f;
    f.withhold_send = 1;
    box.svc->set_faults(f);
    proto::RdvClientMsg req;
    auto* out = req.mutable_mail_send()->add_items();
    out->set_to_id(k_bob);
    out->set_blob("x");
    EXPECT_FALSE(box.svc->answer(alice, req).reply);
    EXPECT_EQ(box.svc->waiting(k_bob), 1u);
    EXPECT_TRUE(box.svc->answer(alice, req).reply);
  }
  {
    // Redelivery: the acknowledgement is answered but deletes nothing, once.
    Box box;
    box.statuses(alice, {{k_bob, "x"}});
    Faults f;
    f.redeliver = 1;
    box.svc->set_faults(f);
    const auto id = box.fetch(bob, 0, 50).reply->mail_batch().items(0).id();
    EXPECT_TRUE(box.ack(bob, id).reply->has_ack());
    EXPECT_EQ(box.svc->waiting(k_bob), 1u);
    box.ack(bob, id);
    EXPECT_EQ(box.svc->waiting(k_bob), 0u);
  }
  {
    // Dropping the session after a page: only pages with items count.
    Box box;
    Faults f;
    f.drop_after_fetch = 1;
    f.withhold_fetch = 0;
    box.svc->set_faults(f);
    EXPECT_FALSE(box.fetch(bob, 0, 50).close_session);
    box.statuses(alice, {{k_bob, "x"}});
    auto o = box.fetch(bob, 0, 50);
    EXPECT_TRUE(o.close_session);
    EXPECT_EQ(o.reply->mail_batch().items_size(), 1);
    EXPECT_FALSE(box.fetch(bob, 0, 50).close_session);
  }
  {
    // Withheld fetch and acknowledgement replies; the acknowledgement still deletes.
    Box box;
    box.statuses(alice, {{k_bob, "x"}});
    Faults f;
    f.withhold_fetch = 1;
    f.withhold_ack = 1;
    box.svc->set_faults(f);
    EXPECT_FALSE(box.fetch(bob, 0, 50).reply);
    EXPECT_FALSE(box.ack(bob, UINT64_MAX).reply);
    EXPECT_EQ(box.svc->waiting(k_bob), 0u);
  }
}

TEST(MailService, FaultSourceIsAskedBeforeEveryRequest) {
  Box box;
  std::optional<Faults> next;
  box.svc->set_fault_source([&] { return std::exchange(next, std::nullopt); });
  EXPECT_EQ(box.statuses(sender(k_alice, 1), {{k_bob, "a"}}), (std::vector<int>{1}));
  Faults f;
  f.rate_limit = 1;
  next = f;
  EXPECT_EQ(box.statuses(sender(k_alice, 1), {{k_bob, "a"}, {k_bob, "b"}}), (std::vector<int>{4, 1}));
  // Unchanged rules keep the used-up count.
  EXPECT_EQ(box.statuses(sender(k_alice, 1), {{k_bob, "c"}}), (std::vector<int>{1}));
}

TEST(MailService, NonMailRequestsAreRefused) {
  Box box;
  proto::RdvClientMsg req;
  req.mutable_resolve()->set_device_id(k_bob);
  auto o = box.svc->answer(sender(k_alice, 1), req);
  ASSERT_TRUE(o.reply);
  EXPECT_EQ(o.reply->error().code(), proto::Error::BadRequest);
}

TEST(MailFaultRules, ParseTable) {
  struct Case {
    std::vector<std::string> rules;
    bool ok;
  };
  const std::vector<Case> cases = {
      {{"disabled", "rate-limit=3", "short-status=1", "withhold-send=2", "withhold-fetch=1", "withhold-ack=1",
        "redeliver=1", "drop-after-fetch=1", "cap=10"},
       true},
      {{"rate-limit"}, false},
      {{"rate-limit=x"}, false},
      {{"rate-limit=-1"}, false},
      {{"rate-limit=4294967296"}, false},
      {{"disabled=1"}, false},
      {{"bogus"}, false},
  };
  for (const auto& c : cases) {
    auto f = parse_faults(c.rules);
    EXPECT_EQ(f.has_value(), c.ok) << c.rules.front();
    if (c.ok) {
      EXPECT_TRUE(f->disabled);
      EXPECT_EQ(f->rate_limit, 3u);
      EXPECT_EQ(f->withhold_send, 2u);
      EXPECT_EQ(f->mailbox_cap, 10u);
    } else {
      EXPECT_NE(f.error().text().find("mail"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zavc::server::mail
