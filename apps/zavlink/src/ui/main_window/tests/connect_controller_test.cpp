#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "area/testing/context.hpp"
#include "area/testing/fakes.hpp"
#include "zavc/core/log_setup.hpp"
#include "model/settings_model.hpp"
#include "ui/main_window/connect_controller.hpp"
#include "ui/main_window/connect_port.hpp"
#include "model/address_book.hpp"
#include "model/session_history.hpp"
#include "model/session_registry.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::main_window {
namespace {

namespace fs = std::filesystem;
using Purpose = ui::ConnectPurpose;
using Method = ui::ConnectMethod;

struct FakeLink : ViewerLink {
  int byes = 0;
  void bye() override { ++byes; }
};

struct FakePort : ConnectPort {
  bool up = true;
  int started = 0;
  int aborted = 0;
  std::optional<ConnectJob> job;
  ConnectEvents events;
  bool network_up() const override { return up; }
  std::function<void()> start(ConnectJob j, ConnectEvents e) override {
    ++started;
    job = std::move(j);
    events = std::move(e);
    return [this] { ++aborted; };
  }
};

// The card as the controller shows it.
struct FakeView : CardView {
  std::vector<ConnectCard> shown;
  int recent_changes = 0;
  void show_card(const ConnectCard& c) override { shown.push_back(c); }
  void recent_changed() override { ++recent_changes; }
};

// A session window in the run's session list: closed there, it ends as a
// window does, through its end hook.
struct FakeSession : model::Session {
  std::uint64_t key = 0;
  model::SessionClosed closed;
  model::SessionRegistry* list = nullptr;
  int ended = 0;
  model::SessionEntry entry() const override { return {.key = key}; }
  void reopen() override {}
  void close_session() override {
    ++ended;
    list->remove(key);
    if (auto hook = std::exchange(closed, nullptr)) hook(std::nullopt, std::chrono::seconds(42));
  }
  void set_picture_out(bool) override {}
};

// The session windows' area: each session it is handed, listed in the
// run's session list, and a failure to open one when the test says so.
struct FakeWindows : model::SessionWindowRequests {
  std::vector<model::SessionRequest> opened;
  model::SessionClosed closed;
  bool fails = false;
  std::shared_ptr<model::SessionRegistry> list = std::make_shared<model::SessionRegistry>();
  std::vector<std::shared_ptr<FakeSession>> sessions;
  Result<std::uint64_t> open(model::SessionOpen s) override {
    opened.push_back(s.request);
    closed = s.closed;
    if (fails) return fail(Error("нет дисплея"));
    auto session = std::make_shared<FakeSession>();
    session->key = 100 + sessions.size();
    session->closed = std::move(s.closed);
    session->list = list.get();
    list->add(session);
    sessions.push_back(session);
    return session->key;
  }
};

struct FakeCallView : model::CallViewRequests {
  int placed = 0;
  int dropped = 0;
  bool in_sight() const override { return false; }
  void drop_files(const std::vector<std::string>&) override {}
  void call_placed(const std::string&) override { ++placed; }
  void call_dropped() override { ++dropped; }
  void bring_back() override {}
};

class ConnectControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zavc-connect-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    port_ = std::make_shared<FakePort>();
    links_ = std::make_shared<ViewerLinks>();
    services_->manual_clock.set_wall(core::WallTime(std::chrono::seconds(1'700'000'000)));
    ConnectDeps d;
    d.port = port_;
    d.links = links_;
    d.data_dir = dir_;
    d.services = services_;
    d.view = view_;
    // The book is read and written at once, here on the test's thread.
    book_ = model::AddressBook::open(dir_, [](std::function<void()> job) {
      job();
      return true;
    });
    d.book = book_;
    d.history = model::SessionHistory::create(
        dir_,
        [](std::function<void()> job) {
          job();
          return true;
        },
        [s = services_](std::function<void()> fn) { return s->post(std::move(fn)); });
    QObject::connect(d.history.get(), &model::SessionHistory::changed, [this] { ++history_changes_; });
    settings_ = area::testing::settings_at(dir_);
    d.settings = settings_;
    d.call_view = call_view_;
    d.windows = windows_;
    d.sessions = windows_->list;
    ctl_ = ConnectController::create(std::move(d));
  }
  void TearDown() override { fs::remove_all(dir_); }

  void drain() { services_->run(); }
  const ConnectCard& card() { return ctl_->card(); }
  // The opened window ends after `seconds`.
  void end(std::optional<std::string> reason, int seconds) {
    windows_->closed(std::move(reason), std::chrono::seconds(seconds));
  }
  settings::ConnectMode kept_method() const { return settings_->current().mode; }

  static std::string valid_id() {
    const std::uint32_t first = 48291305;
    return std::to_string(first * 10 + sign::device_id::damm_digit(first));
  }

  PortSession session(std::shared_ptr<FakeLink> link, std::uint64_t granted = 15) {
    PortSession s;
    s.granted = granted;
    s.discovery = proto::DISCOVERY_MODE_SERVER;
    s.link = std::move(link);
    return s;
  }

  fs::path dir_;
  std::shared_ptr<FakePort> port_;
  std::shared_ptr<ViewerLinks> links_;
  std::shared_ptr<area::testing::ManualServices> services_ = std::make_shared<area::testing::ManualServices>();
  std::shared_ptr<FakeView> view_ = std::make_shared<FakeView>();
  std::shared_ptr<FakeWindows> windows_ = std::make_shared<FakeWindows>();
  std::shared_ptr<FakeCallView> call_view_ = std::make_shared<FakeCallView>();
  std::shared_ptr<model::SettingsModel> settings_;
  std::shared_ptr<ConnectController> ctl_;
  std::shared_ptr<model::AddressBook> book_;
  std::vector<model::SessionRequest>& opened_ = windows_->opened;
  int history_changes_ = 0;
};

TEST_F(ConnectControllerTest, IdleConnectingCodeConnectedAndBackToIdle) {
  const std::string id = valid_id();
  ctl_->start_connect(" " + id + " ", Purpose::Watch, Method::Ip);
  ASSERT_EQ(port_->started, 1);
  EXPECT_EQ(port_->job->kind, (SessionKind{SessionMode::ViewOnly, false}));
  EXPECT_EQ(port_->job->method, Method::Ip);
  EXPECT_EQ(card().phase, ui::ConnectPhase::Connecting);
  EXPECT_EQ(card().status, "подключение…");

  port_->events.status("ищу компьютер…");
  port_->events.code("12 34 56");
  drain();
  EXPECT_EQ(card().code, "12 34 56");
  EXPECT_EQ(card().status, "ждём подтверждения на том компьютере…");

  auto link = std::make_shared<FakeLink>();
  port_->events.connected(session(link, 1));
  drain();
  EXPECT_EQ(card().phase, ui::ConnectPhase::Connected);
  EXPECT_EQ(card().code, "");
  const std::string hyph = sign::device_id::fmt(*sign::device_id::parse(id));
  const std::string spaced = sign::device_id::spaced(*sign::device_id::parse(id));
  EXPECT_EQ(card().peer_label, spaced + " · напрямую · только просмотр");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].title, hyph);
  EXPECT_FALSE(opened_[0].control_right || opened_[0].clipboard_right || opened_[0].files_right) << "view only";
  EXPECT_EQ(opened_[0].verification_code, "12 34 56");
  EXPECT_EQ(view_->recent_changes, 1);
  EXPECT_EQ(links_->size(), 1u);
  const auto recent = messenger::lists::load_recent(dir_);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].target, id);
  EXPECT_EQ(recent[0].route, "напрямую");
  EXPECT_EQ(opened_[0].subtitle, "напрямую") << "the window's header: the route alone, no room for more";

  // Control granted later: the card stops saying "только просмотр".
  ASSERT_TRUE(opened_[0].control_granted);
  opened_[0].control_granted();
  EXPECT_EQ(card().peer_label, spaced + " · напрямую");

  // "Отключиться" ends the session as its window's close does (keys
  // released first, "bye" after), not by closing the connection under it;
  // the window's end hook brings idle.
  ctl_->disconnect_session();
  ASSERT_EQ(windows_->sessions.size(), 1u);
  EXPECT_EQ(windows_->sessions[0]->ended, 1);
  EXPECT_EQ(link->byes, 0);
  drain();
  EXPECT_EQ(card(), ConnectCard{});
  EXPECT_EQ(links_->size(), 0u);
  EXPECT_EQ(history_changes_, 1);
  const auto history = messenger::lists::load_history(dir_);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_FALSE(history[0].incoming);
  EXPECT_EQ(history[0].duration, 42u);
  EXPECT_EQ(history[0].peer, id);
  EXPECT_EQ(history[0].rights, "только просмотр");
  EXPECT_EQ(history[0].at, 1'700'000'000u);
}

// A contact is named by the book on the card, in the window's title and in
// the history, whose title reads the ID first.
TEST_F(ConnectControllerTest, TheBooksNameOnTheCardTheWindowAndTheHistory) {
  const std::string id = valid_id();
  const auto parsed = *sign::device_id::parse(id);
  book_->upsert(sign::device_id::spaced(parsed), "Ира", 1);
  ctl_->start_connect(id, Purpose::Control, Method::Auto);
  port_->events.connected(session(std::make_shared<FakeLink>(), 1));
  drain();
  const std::string hyph = sign::device_id::fmt(parsed), spaced = sign::device_id::spaced(parsed);
  EXPECT_EQ(card().peer_label, "Ира · " + spaced + " · напрямую · только просмотр");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].title, "Ира · " + hyph);
  end(std::nullopt, 5);
  drain();
  const auto history = messenger::lists::load_history(dir_);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].name, hyph + " · Ира");
}

TEST_F(ConnectControllerTest, FailureShowsTheErrorAndReturnsToIdle) {
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  port_->events.code("12 34 56");
  port_->events.failed("Отклонено на том компьютере");
  drain();
  EXPECT_EQ(card(), (ConnectCard{ui::ConnectPhase::Idle, "", "", "Отклонено на том компьютере", ""}));
  // A new attempt clears the error line.
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  EXPECT_EQ(card().error, "");
  EXPECT_EQ(card().phase, ui::ConnectPhase::Connecting);
}

TEST_F(ConnectControllerTest, CancelAbortsAndLateEventsAreIgnored) {
  ctl_->start_connect(valid_id(), Purpose::Call, Method::Auto);
  EXPECT_EQ(card().status, "звоню…");
  auto events = port_->events;
  ctl_->cancel_connect();
  EXPECT_EQ(port_->aborted, 1);
  EXPECT_EQ(card(), ConnectCard{});
  // Whatever the aborted attempt still says changes nothing; a session that
  // came up anyway is closed again.
  auto link = std::make_shared<FakeLink>();
  events.code("99 99 99");
  events.failed("поздно");
  events.connected(session(link));
  drain();
  EXPECT_EQ(card(), ConnectCard{});
  EXPECT_EQ(link->byes, 1);
  EXPECT_EQ(links_->size(), 0u);
  EXPECT_TRUE(opened_.empty());
}

// While the host's person decides (the check code is shown) another start
// replaces the attempt: the first is aborted and whatever it still reports
// is dropped. Before the code a second start changes nothing. Each start
// names the method it uses, to be kept for the next.
TEST_F(ConnectControllerTest, ANewStartAtTheCheckCodeReplacesTheAttempt) {
  ctl_->start_connect(valid_id(), Purpose::Call, Method::Lan);
  ctl_->start_connect("127.0.0.1:7844", Purpose::Control, Method::Ip);
  EXPECT_EQ(port_->started, 1) << "no code yet: the first attempt stays";
  EXPECT_EQ(kept_method(), settings::ConnectMode::Lan);
  ConnectEvents first = port_->events;
  first.code("12 34 56");
  drain();
  ASSERT_EQ(card().code, "12 34 56");

  ctl_->start_connect("127.0.0.1:7844", Purpose::Control, Method::Ip);
  EXPECT_EQ(port_->started, 2);
  EXPECT_EQ(port_->aborted, 1);
  EXPECT_EQ(port_->job->typed, "127.0.0.1:7844");
  EXPECT_EQ(kept_method(), settings::ConnectMode::DirectIp);
  EXPECT_EQ(call_view_->placed, 1);
  EXPECT_EQ(call_view_->dropped, 1) << "the replaced attempt was a call";
  EXPECT_EQ(card(), (ConnectCard{ui::ConnectPhase::Connecting, "подключение…", "", "", ""}));

  auto late = std::make_shared<FakeLink>();
  first.code("99 99 99");
  first.failed("поздно");
  first.connected(session(late));
  drain();
  EXPECT_EQ(card(), (ConnectCard{ui::ConnectPhase::Connecting, "подключение…", "", "", ""}));
  EXPECT_EQ(late->byes, 1);
  EXPECT_TRUE(opened_.empty());

  port_->events.connected(session(std::make_shared<FakeLink>()));
  drain();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].peer_name, "127.0.0.1:7844");
  // Connected: a start waits for the session to end.
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  EXPECT_EQ(port_->started, 2);
}

// A method that could not be saved stays for this run and the log says
// the settings were not saved, as for every other setting; the attempt
// goes on.
TEST_F(ConnectControllerTest, AMethodNotSavedIsKeptAndLogged) {
  ASSERT_TRUE(fs::create_directory(dir_ / "settings.txt"));
  std::string logged;
  log::install_for_tests(*log::Filter::parse("info"), false, &logged);
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Lan);
  log::uninstall_for_tests();
  EXPECT_EQ(kept_method(), settings::ConnectMode::Lan);
  EXPECT_EQ(settings_->unsaved(), 1u);
  EXPECT_EQ(port_->started, 1);
  EXPECT_NE(logged.find("WARN настройки не сохранены error="), std::string::npos) << logged;
}

TEST_F(ConnectControllerTest, DoubleStartAndBadTextStartNothing) {
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  EXPECT_EQ(port_->started, 1);
  ctl_->cancel_connect();
  ctl_->start_connect("как дела", Purpose::Control, Method::Auto);
  EXPECT_EQ(port_->started, 1);
  EXPECT_EQ(card().phase, ui::ConnectPhase::Idle);
  EXPECT_FALSE(card().error.empty());
}

// Before the network is up the card says so in the call view's words, and
// so does the port when the network went between the check and the start.
TEST_F(ConnectControllerTest, NetworkNotUpYet) {
  const std::string starting = "Сеть ещё запускается — попробуйте через пару секунд.";
  port_->up = false;
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  EXPECT_EQ(port_->started, 0);
  EXPECT_EQ(card().phase, ui::ConnectPhase::Idle);
  EXPECT_EQ(card().error, starting);

  core::Runtime runtime(1);
  NodeConnectPort port(runtime.executor(), std::make_shared<area::NodeSlot>());
  EXPECT_FALSE(port.network_up());
  std::vector<std::string> failures;
  ConnectEvents events;
  events.failed = [&](std::string text) { failures.push_back(std::move(text)); };
  auto target = net::target::parse(valid_id());
  ASSERT_TRUE(target);
  port.start(ConnectJob{valid_id(), *target, session_kind(Purpose::Call), Method::Auto}, events)();
  EXPECT_EQ(failures, std::vector<std::string>{starting});
}

TEST_F(ConnectControllerTest, FailedHandOverClosesTheLinkAndSaysWhy) {
  windows_->fails = true;
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  auto link = std::make_shared<FakeLink>();
  port_->events.connected(session(link));
  drain();
  EXPECT_EQ(card().phase, ui::ConnectPhase::Idle);
  EXPECT_EQ(card().error, "Окно сеанса не открылось: нет дисплея");
  EXPECT_EQ(link->byes, 1);
  EXPECT_EQ(links_->size(), 0u);

  // The event loop gone at hand-over: the link is closed, nothing waits.
  windows_->fails = false;
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  auto late = std::make_shared<FakeLink>();
  services_->loop_running = false;
  port_->events.connected(session(late));
  EXPECT_EQ(late->byes, 1);
  EXPECT_EQ(links_->size(), 0u);
}

// The check code reaches the session window whether or not the UI thread
// showed it on the card first; an attempt without a code hands none over,
// and a code of an earlier attempt is not carried into the next.
TEST_F(ConnectControllerTest, TheCheckCodeGoesWithTheSessionToItsWindow) {
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  port_->events.code("55 66 77");
  port_->events.connected(session(std::make_shared<FakeLink>()));
  drain();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].verification_code, "55 66 77");
  end(std::nullopt, 1);
  drain();

  ctl_->start_connect("127.0.0.1:7844", Purpose::Control, Method::Ip);
  port_->events.connected(session(std::make_shared<FakeLink>()));
  drain();
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[1].verification_code, "");
}

// One route value for a session, named the same on the card, in the window
// and in the recent list: the relay is "через сервер", a direct path says how
// the computer was found.
TEST_F(ConnectControllerTest, TheRouteIsThePathTheSessionTakes) {
  struct Case {
    proto::DiscoveryMode discovery;
    bool relayed;
    const char* route;
  } cases[] = {{proto::DISCOVERY_MODE_SERVER, false, "напрямую"},
               {proto::DISCOVERY_MODE_SERVER, true, "через сервер"},
               {proto::DISCOVERY_MODE_LAN, false, "в локальной сети"},
               {proto::DISCOVERY_MODE_DIRECT_IP, false, "по IP"},
               {proto::DISCOVERY_MODE_FALLBACK, true, "через сервер"}};
  for (const auto& c : cases) {
    ctl_->start_connect("127.0.0.1:7844", Purpose::Control, Method::Auto);
    PortSession s = session(std::make_shared<FakeLink>());
    s.discovery = c.discovery;
    s.relayed = c.relayed;
    port_->events.connected(std::move(s));
    drain();
    ASSERT_FALSE(opened_.empty());
    EXPECT_EQ(opened_.back().subtitle, c.route);
    EXPECT_EQ(card().peer_label, std::string("127.0.0.1:7844 · ") + c.route);
    EXPECT_EQ(messenger::lists::load_recent(dir_).front().route, c.route);
    end(std::nullopt, 1);
    drain();
  }
}

TEST_F(ConnectControllerTest, EndingOneOfTwoSessionsKeepsTheCardConnected) {
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  port_->events.connected(session(std::make_shared<FakeLink>()));
  drain();
  auto first_hook = windows_->closed;
  links_->add(std::make_shared<FakeLink>());  // another viewer session still open
  first_hook(std::string("Сеанс завершён на том компьютере"), std::chrono::seconds(5));
  drain();
  EXPECT_EQ(card().phase, ui::ConnectPhase::Connected);
  EXPECT_EQ(card().error, "Сеанс завершён на том компьютере");
}

// "Отключиться" with a session still without its window (it came up while
// another one runs): the windowed one ends through its window, the other's
// connection is closed.
TEST_F(ConnectControllerTest, DisconnectEndsEachWindowAndClosesALinkWithoutOne) {
  ctl_->start_connect(valid_id(), Purpose::Control, Method::Auto);
  auto windowed = std::make_shared<FakeLink>();
  port_->events.connected(session(windowed));
  drain();
  auto bare = std::make_shared<FakeLink>();
  links_->add(bare);
  ctl_->disconnect_session();
  EXPECT_EQ(windows_->sessions.at(0)->ended, 1);
  EXPECT_EQ(windowed->byes, 0);
  EXPECT_EQ(bare->byes, 1);
  drain();
  EXPECT_EQ(card().phase, ui::ConnectPhase::Connected) << "its link goes when its session ends";
}

}  // namespace
}  // namespace zavc::ui::main_window
