// The connection-request handler on a manual clock: trusted shortcut, the
// asked answer, trust remembered, the 72-second limit.
#include "ui/requests/handler.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "host/session.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/hex.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::ui::requests;
using zavc::account::trust::TrustedDevice;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const sign::DeviceKey> own_key() {
  std::array<std::uint8_t, 32> seed;
  seed.fill(0x42);
  return std::make_shared<const sign::DeviceKey>(sign::DeviceKey::from_seed(seed));
}

TrustedDevice stored(std::uint8_t fill) {
  TrustedDevice d;
  d.key.fill(fill);
  d.name = "Ноутбук";
  d.added = d.last_used = 100;
  d.input = true;
  d.files = true;
  return d;
}

net::IncomingRequest request(std::uint8_t fill, std::uint32_t mode) {
  net::IncomingRequest r;
  r.viewer_key.fill(fill);
  r.viewer_id = 482913053;
  r.viewer_name = "Ира";
  r.requested_mode = mode;
  r.check_code = "12 34 56";
  return r;
}

// The UI thread of the test: posts queue up, show keeps the sender.
struct Fixture {
  test::TempDir dir;
  core::Runtime rt{1};
  core::ManualClock clock{core::WallTime(std::chrono::seconds(5000))};
  std::shared_ptr<zavc::account::trust::TrustList> list =
      std::make_shared<zavc::account::trust::TrustList>(dir / "trusted.txt", own_key());
  std::shared_ptr<std::atomic<bool>> trusted_switch = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<host::HostSessions> sessions;
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
  std::optional<AccessSender> sender;  // the latest window's
  std::vector<AccessSender> earlier;   // the windows before it
  std::vector<sign::Key32> shown_keys;
  int shown = 0;
  std::vector<std::string> contacts;  // the book's name each window was shown with
  std::vector<std::uint32_t> named;   // the IDs whose book name was looked up
  int refreshed = 0;
  bool loop_running = true;
  std::vector<sign::Key32> withdrawn;  // keys whose open window the UI was told to drop
  std::shared_ptr<RequestHandler> handler;

  // `withdraws`: the UI drops a key's open window (refusing it) when told.
  explicit Fixture(bool withdraws = false) {
    host::HostEnv env;
    env.clock = &clock;
    sessions = host::HostSessions::create(env);
    HandlerDeps d;
    d.trust = list;
    d.trusted_switch = trusted_switch;
    d.sessions = sessions;
    d.clock = &clock;
    d.post = [this](std::function<void()> fn) {
      std::lock_guard lock(mutex);
      if (!loop_running) return false;
      posted.push_back(std::move(fn));
      return true;
    };
    d.show_named = [this](net::IncomingRequest r, std::string contact, AccessSender s) {
      ++shown;
      contacts.push_back(std::move(contact));
      shown_keys.push_back(r.viewer_key);
      if (sender) earlier.push_back(std::move(*sender));
      sender.emplace(std::move(s));
    };
    d.refresh_trusted_page = [this](std::vector<TrustedDevice>) { ++refreshed; };
    d.contact_name = [this](std::uint32_t id) {
      std::lock_guard lock(mutex);
      named.push_back(id);
      return id == 482913053 ? std::string("Борис") : std::string();
    };
    if (withdraws) {
      d.withdraw = [this](const sign::Key32& key) {
        withdrawn.push_back(key);
        if (sender && shown_keys.back() == key) sender->send(AccessAnswer{});
      };
    }
    handler = std::make_shared<RequestHandler>(std::move(d));
  }

  // Runs what was posted until the window is up (or the task is done).
  void run_ui(std::future<net::RequestAnswer>& f) {
    for (int i = 0; i < 2000; ++i) {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(mutex);
        now.swap(posted);
      }
      for (auto& fn : now) fn();
      if (sender || f.wait_for(1ms) == std::future_status::ready) return;
    }
  }
  void drain() {
    std::lock_guard lock(mutex);
    for (auto& fn : posted) fn();
    posted.clear();
  }
  std::optional<host::AdmissionNote> note(std::uint8_t fill) {
    sign::Key32 k;
    k.fill(fill);
    return sessions->take_note(host::key_hex(k));
  }
};

}  // namespace

TEST(RequestHandler, TrustedDeviceEntersWithStoredRightsUnlessCallOrSwitchOff) {
  Fixture fx;
  fx.list->set_devices({stored(0xaa)});
  auto f = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xaa, 1)));
  fx.run_ui(f);
  auto a = f.get();
  EXPECT_TRUE(a.admit && a.control && !a.clipboard && a.files);
  EXPECT_EQ(fx.shown, 0);
  EXPECT_EQ(fx.list->devices()[0].last_used, 5000u);
  EXPECT_EQ(zavc::account::trust::load_trusted_devices(fx.list->path(), *own_key()), fx.list->devices());
  fx.drain();
  EXPECT_EQ(fx.refreshed, 1);
  auto n = fx.note(0xaa);
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->trusted);

  // A call is always asked; with the switch off the device is asked and untouched.
  for (auto [mode, on] : {std::pair{4u, true}, std::pair{1u, false}}) {
    fx.trusted_switch->store(on);
    auto reset = fx.list->devices();
    reset[0].last_used = 1;
    fx.list->set_devices(reset);
    fx.sender.reset();
    auto g = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xaa, mode)));
    fx.run_ui(g);
    ASSERT_TRUE(fx.sender) << mode;
    fx.sender->send(AccessAnswer{});
    EXPECT_FALSE(g.get().admit);
    EXPECT_EQ(fx.list->devices()[0].last_used, 1u);
  }
}

// The window names the asker as the book does; a request without an ID
// looks nothing up, an ID the book does not name shows none.
TEST(RequestHandler, TheWindowGetsTheBookNameOfTheAskersId) {
  Fixture fx;
  auto r = request(0xbb, 1);
  std::vector<std::uint32_t> ids = {482913053, 111222333, 0};
  for (std::uint32_t id : ids) {
    r.viewer_id = id;
    r.viewer_key.fill(static_cast<std::uint8_t>(0xb0 + fx.shown));
    fx.sender.reset();
    auto f = core::spawn_future(fx.rt.executor(), fx.handler->ask(r));
    fx.run_ui(f);
    ASSERT_TRUE(fx.sender) << id;
    fx.sender->send(AccessAnswer{});
    EXPECT_FALSE(f.get().admit);
  }
  EXPECT_EQ(fx.contacts, (std::vector<std::string>{"Борис", "", ""}));
  EXPECT_EQ(fx.named, (std::vector<std::uint32_t>{482913053, 111222333}));
}

TEST(RequestHandler, AnswerTrustAndRegistry) {
  struct Case {
    const char* what;
    std::uint32_t mode;
    AccessAnswer answer;
    bool admitted, stored, noted, noted_trusted;
  } cases[] = {
      {"allow with rights", 1, {true, true, false, true, false}, true, false, true, false},
      {"allow and trust", 1, {true, true, true, false, true}, true, true, true, true},
      {"trust on a files request stores nothing", 3, {true, false, false, true, true}, true, false, true, false},
      {"refusal leaves nothing", 1, {false, true, true, true, true}, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx;
    auto f = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xbb, c.mode)));
    fx.run_ui(f);
    ASSERT_TRUE(fx.sender);
    fx.sender->send(c.answer);
    auto a = f.get();
    EXPECT_EQ(a.admit, c.admitted);
    if (c.admitted) {
      EXPECT_EQ(a.control, c.answer.control);
      EXPECT_EQ(a.clipboard, c.answer.clipboard);
      EXPECT_EQ(a.files, c.answer.files);
    } else {
      EXPECT_FALSE(a.control || a.clipboard || a.files);
    }
    EXPECT_EQ(fx.list->devices().size(), c.stored ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(fx.list->path()), c.stored);
    if (c.stored) {
      EXPECT_EQ(fx.list->devices()[0].id_text, "482-913-053");
      EXPECT_EQ(fx.list->devices()[0].added, 5000u);
      EXPECT_EQ(fx.list->devices()[0].clipboard, true);
    }
    auto n = fx.note(0xbb);
    EXPECT_EQ(n.has_value(), c.noted);
    if (n) {
      EXPECT_EQ(n->trusted, c.noted_trusted);
    }
  }
}

// With 20 devices a new one is admitted but not stored, and not noted as
// trusted (it would not be trusted next time).
TEST(RequestHandler, TwentyFirstDeviceAdmittedNotTrusted) {
  Fixture fx;
  std::vector<zavc::account::trust::TrustedDevice> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(stored(static_cast<std::uint8_t>(i + 1)));
  fx.list->set_devices(twenty);
  auto f = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xcc, 1)));
  fx.run_ui(f);
  ASSERT_TRUE(fx.sender);
  fx.sender->send(AccessAnswer{true, true, true, true, true});
  EXPECT_TRUE(f.get().admit);
  EXPECT_EQ(fx.list->devices().size(), 20u);
  auto n = fx.note(0xcc);
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->trusted);
}

TEST(RequestHandler, NoAnswerClosedWindowOrNoLoopRefuses) {
  {
    Fixture fx;
    auto f = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xdd, 1)));
    fx.run_ui(f);
    ASSERT_TRUE(fx.sender);
    while (fx.clock.sleepers() == 0) std::this_thread::sleep_for(1ms);
    fx.clock.advance(71s);
    EXPECT_EQ(f.wait_for(20ms), std::future_status::timeout);
    fx.clock.advance(1s);
    const auto got = f.get();
    EXPECT_FALSE(got.admit);
    EXPECT_TRUE(got.unanswered) << "no answer in time is not a refusal";
    // The window sees that nobody waits any more; a late click goes nowhere.
    EXPECT_TRUE(fx.sender->is_closed());
    EXPECT_FALSE(fx.sender->send(AccessAnswer{true}));
    EXPECT_FALSE(fx.note(0xdd));
  }
  {
    Fixture fx;
    auto f = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xdd, 1)));
    fx.run_ui(f);
    fx.sender.reset();  // the window went without answering
    const auto got = f.get();
    EXPECT_FALSE(got.admit);
    EXPECT_FALSE(got.unanswered);
  }
  {
    // The window's countdown ran out: no answer, told apart from a refusal.
    Fixture fx;
    auto f = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xdd, 1)));
    fx.run_ui(f);
    ASSERT_TRUE(fx.sender);
    AccessAnswer none;
    none.unanswered = true;
    fx.sender->send(none);
    const auto got = f.get();
    EXPECT_FALSE(got.admit);
    EXPECT_TRUE(got.unanswered);
    EXPECT_FALSE(fx.note(0xdd));
  }
  {
    Fixture fx;
    fx.loop_running = false;
    auto f = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xdd, 1)));
    EXPECT_FALSE(f.get().admit);
    EXPECT_EQ(fx.shown, 0);
  }
  {
    // A posted closure that is dropped unrun drops the sender with it.
    Fixture fx;
    auto f = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xdd, 1)));
    for (;;) {
      std::lock_guard lock(fx.mutex);
      if (!fx.posted.empty()) {
        fx.posted.clear();
        break;
      }
    }
    EXPECT_FALSE(f.get().admit);
  }
}

// Strangers with a new key each (as by address) hold every request window
// they may: the next one waits for a place, a known viewer is asked at once,
// and a key with a window open gets no second one.
TEST(RequestHandler, StrangersHoldAFewWindowsAndKnownViewersPassThem) {
  Fixture fx;
  auto ask = [&](std::uint8_t fill, bool known = false) {
    auto r = request(fill, 1);
    r.known = known;
    return core::spawn_future(fx.rt.executor(), fx.handler->ask(std::move(r)));
  };
  auto shows = [&](int n) {
    return test::wait_until([&] {
      fx.drain();
      return fx.shown == n;
    });
  };
  std::vector<std::future<net::RequestAnswer>> strangers;
  for (std::uint8_t i = 0; i < k_stranger_windows + 2; ++i) strangers.push_back(ask(0x10 + i));
  ASSERT_TRUE(shows(int(k_stranger_windows)));
  // Every window waits for its answer, the two strangers beyond for a place.
  ASSERT_TRUE(test::wait_until([&] { return fx.clock.sleepers() == k_stranger_windows + 2; }));
  fx.drain();
  EXPECT_EQ(fx.shown, int(k_stranger_windows));

  auto known = ask(0x70, true);
  ASSERT_TRUE(shows(int(k_stranger_windows) + 1));
  EXPECT_EQ(fx.shown_keys.back()[0], 0x70);
  auto again = ask(fx.shown_keys.front()[0]);
  EXPECT_FALSE(again.get().admit);

  // A stranger's window answered: one that waited is shown.
  ASSERT_FALSE(fx.earlier.empty());
  fx.earlier.front().send(AccessAnswer{});
  ASSERT_TRUE(shows(int(k_stranger_windows) + 2));
  // The last one's place never came within the request's 72 s.
  fx.clock.advance(73s);
  EXPECT_FALSE(known.get().admit);
  for (auto& f : strangers) EXPECT_FALSE(f.get().admit);
  EXPECT_EQ(fx.shown, int(k_stranger_windows) + 2);
}

// The same viewer asks again while its first request's window is open (it
// gave up on that one without the host hearing of it): the stale window is
// withdrawn, refused, and the new request gets the window.
TEST(RequestHandler, AnAskerAskingAgainWithdrawsItsStaleWindow) {
  Fixture fx(/*withdraws=*/true);
  auto first = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xdd, 1)));
  fx.run_ui(first);
  ASSERT_EQ(fx.shown, 1);
  auto second = core::spawn_future(fx.rt.executor(), fx.handler->ask(request(0xdd, 1)));
  ASSERT_TRUE(test::wait_until([&] {
    fx.drain();
    return fx.shown == 2;
  }));
  EXPECT_FALSE(first.get().admit) << "the stale request is refused";
  ASSERT_FALSE(fx.withdrawn.empty());
  EXPECT_EQ(fx.withdrawn.front()[0], 0xdd);
  fx.sender->send(AccessAnswer{true, true, false, false, false});
  EXPECT_TRUE(second.get().admit);
}
