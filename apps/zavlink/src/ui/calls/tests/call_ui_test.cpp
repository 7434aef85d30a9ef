// The call controller on fakes: the calls in the registry, the host
// sessions, the pool and the timers are the test's own, so every step runs
// in the test's order. UiState is the real one the call view reads.
#include "ui/calls/call_ui.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <set>

#include "area/testing/context.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "model/session_registry.hpp"
#include "model/settings_model.hpp"
#include "settings/settings.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::calls_ui;
using model::CallPhase;
using WindowView = model::CallState;

namespace {

// What the test's calls and windows were asked to do.
enum class SentKind { Mic, ShowScreen, TakeControl, RequestControl, Chat, StageInput, HangUp, Close, Seen, Size };

struct Sent;

// A list of calls the registries follow: every change of the list is one
// there too, with a fake call (and window) for each entry.
template <class T>
class Tracked {
 public:
  explicit Tracked(std::function<void()> changed) : changed_(std::move(changed)) {}
  Tracked& operator=(std::vector<T> items) {
    items_ = std::move(items);
    changed_();
    return *this;
  }
  Tracked& operator=(std::initializer_list<T> items) { return *this = std::vector<T>(items); }
  void clear() { *this = std::vector<T>{}; }
  void push_back(T item) {
    items_.push_back(std::move(item));
    changed_();
  }
  T& operator[](std::size_t i) { return items_[i]; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  const std::vector<T>& items() const { return items_; }

 private:
  std::vector<T> items_;
  std::function<void()> changed_;
};

struct Sent {
  std::uint64_t key;
  SentKind kind;
  bool on;
  std::string text;
  bool operator==(const Sent&) const = default;
};

struct Timer {
  std::chrono::milliseconds after;
  std::function<void()> fire;
};

// One host session as the test describes it; its call in the registry reads it.
struct HostView {
  std::uint64_t id = 0;
  std::string label;          // "name · id · route"
  bool call_session = false;  // opened for the call
  int call_state = 0;         // 0 none, 1 asking, 2 running, 3 declined, 4 failed
  bool mic_on = true;
  int share_state = 3;  // 0 sharing, 1 paused, 2 the peer does not look, 3 not sharing
  bool control_in_effect = false;
  bool files_right = true;
  bool takes_files = true;
  std::string peer_key;  // hex
  std::uint64_t share_window = 0;
  int monitor = 0;
  std::string share_caption;
  model::CallLink link = model::CallLink::Connecting;  // the path of its connection now
};

bool in_the_call(const HostView& h) { return h.call_session || h.call_state == 2; }

// The connect card: its cancels are counted.
struct FakeCard final : model::ConnectCard {
  void start(const std::string&, bool) override {}
  void cancel() override { ++cancelled; }
  std::string check_code() const override { return code; }
  int cancelled = 0;
  std::string code;
};

struct CallFixture : ::testing::Test {
  ui::UiState state{nullptr};
  core::ManualClock clock{core::WallTime(std::chrono::seconds(1'700'000'000))};
  std::shared_ptr<model::CallRegistry> registry = std::make_shared<model::CallRegistry>();
  std::shared_ptr<model::SessionRegistry> session_list = std::make_shared<model::SessionRegistry>();
  std::vector<std::shared_ptr<void>> fakes;
  std::shared_ptr<model::Call> leg_;
  Tracked<WindowView> windows{[this] { list_again(); }};
  Tracked<HostView> hosts{[this] { list_again(); }};
  std::vector<Sent> sent;
  std::vector<std::string> window_statuses;
  std::vector<std::string> host_lines;
  std::size_t host_chat_takers = 1;
  std::vector<std::pair<std::string, std::uint64_t>> host_actions;
  std::vector<bool> host_mics;
  std::shared_ptr<FakeCard> card = std::make_shared<FakeCard>();
  int& cancelled = card->cancelled;
  // The run's book, written here at once; `book = {{id, name}}` adds them.
  zavc::test::TempDir dir;
  std::shared_ptr<model::AddressBook> address_book =
      model::AddressBook::open(dir.path(), [](std::function<void()> job) {
        job();
        return true;
      });
  struct BookWriter {
    model::AddressBook& to;
    BookWriter& operator=(std::initializer_list<std::pair<std::string, std::string>> entries) {
      for (const auto& [id, name] : entries) to.upsert(id, name, 1);
      return *this;
    }
  } book{*address_book};
  std::shared_ptr<model::SettingsModel> settings = area::testing::settings_at(dir.path());
  std::deque<std::function<void()>> jobs;
  int background_jobs = 0;  // of the jobs, those sent off the UI thread
  std::vector<Timer> timers;
  std::vector<std::pair<std::uint64_t, std::vector<std::string>>> sent_files;
  std::optional<std::vector<std::string>> picked;
  std::vector<std::vector<std::string>> host_offers;
  std::vector<std::string> opened;
  std::vector<VoiceChoice> applied;
  // The voice settings as each change of the settings left them.
  std::vector<settings::VoiceSettings> stored;
  int grabs = 0;
  std::optional<Thumbnail> thumbnail;
  bool focus = false;
  std::vector<std::string> started_calls;
  std::string start_error;
  std::set<std::string> in_call;
  std::vector<std::pair<std::optional<std::uint64_t>, bool>> pickers;
  std::vector<bool> host_shares;
  std::map<std::uint32_t, PeerSeen> presence;
  std::vector<Participant> people;
  bool main_visible = true;
  bool view_visible = true;
  std::vector<std::pair<std::string, std::string>> notices;
  int added_calls_ended = 0;
  bool viewer_mic = true;  // the viewer hub's switch
  std::vector<std::string> end_notices;
  double pixel_ratio = 1.0;
  // The call's session window shows the lines it sends and hands them back.
  bool window_echoes = false;
  std::shared_ptr<CallController> calls;

  void SetUp() override {
    ui::test::ensure_gui();
    ui::test::check_model(state.call_messages());
    CallPorts p;
    p.calls = registry;
    p.session_list = session_list;
    QObject::connect(registry.get(), &model::CallRegistry::status_line, registry.get(),
                     [this](const QString& t) { window_statuses.push_back(t.toStdString()); });
    QObject::connect(settings.get(), &model::SettingsModel::changed, settings.get(),
                     [this] { stored.push_back(settings->current().voice); });
    p.requests.connect_card = card;
    p.requests.participants = make_participants();
    p.requests.picker = make_picker();
    p.book = address_book;
    p.settings = settings;
    p.services = make_services();
    p.window = make_window();
    p.sound = make_sound();
    p.grab_preview = [this](std::uint64_t, int) {
      ++grabs;
      return thumbnail;
    };
    p.presence = [this](std::uint32_t id) {
      auto it = presence.find(id);
      return it == presence.end() ? PeerSeen{} : it->second;
    };
    calls = CallController::create(&state, std::move(p));
  }
  void add_leg();
  std::shared_ptr<area::Services> make_services();
  std::shared_ptr<CallWindow> make_window();
  std::shared_ptr<CallSound> make_sound();
  std::shared_ptr<model::ParticipantRequests> make_participants();
  std::shared_ptr<model::PickerRequests> make_picker();

  void drain() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }

  // The call's own session window, as the connect card opens it.
  WindowView call_window(std::uint64_t key, int call_state) {
    WindowView w = window(key);
    w.in_call_view = true;
    w.phase = static_cast<CallPhase>(call_state);
    w.peer_name = "123-456-789";
    w.link = model::CallLink::Direct;
    return w;
  }

  // A session window without a call; its peer's screen shows once it has a width.
  static WindowView window(std::uint64_t key) {
    WindowView w;
    w.id = key;
    w.peer_screen = model::PeerScreen::Showing;
    return w;
  }

  void act(std::uint64_t key, SentKind kind, bool on = false, std::string text = {});
  void list_again();

  void fire_timers() {
    auto due = std::exchange(timers, {});
    for (auto& t : due) t.fire();
  }

  // A host call whose session was opened for it, connected.
  HostView host_call(std::uint64_t id) {
    HostView h;
    h.id = id;
    h.label = "Анна · 123 456 789 · напрямую";
    h.call_session = true;
    h.call_state = 2;
    return h;
  }

  std::vector<std::pair<std::string, int>> chat() {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& r : state.call_messages().rows()) out.emplace_back(r.text.toStdString(), r.state);
    return out;
  }
};

// A session window's call and entry, reading its row of the fixture's list.
class FakeWindow final : public model::Call, public model::Session {
 public:
  FakeWindow(CallFixture& f, std::uint64_t key) : f_(f), key_(key) {}
  model::CallState state() const override {
    for (const auto& w : f_.windows.items()) {
      if (w.id == key_) return w;
    }
    return model::CallState{.id = key_};
  }
  void hang_up() override { f_.act(key_, SentKind::HangUp); }
  void set_mic(bool on) override {
    f_.act(key_, SentKind::Mic, on);
    // The window's own switch follows, as the session window's does.
    for (auto& w : f_.windows) {
      if (w.id == key_) w.mic = on ? model::Microphone::On : model::Microphone::Off;
    }
  }
  model::Handed send_chat(const std::string& text) override {
    f_.act(key_, SentKind::Chat, false, text);
    if (f_.window_echoes) f_.calls->chat().mirror_session_chat_line(key_, true, text);
    return model::Handed::Shown;
  }
  model::Handed send_files(std::vector<std::string> paths) override {
    f_.sent_files.emplace_back(key_, std::move(paths));
    return model::Handed::Shown;
  }
  void request_control() override { f_.act(key_, SentKind::RequestControl); }
  void take_control_back() override { f_.act(key_, SentKind::TakeControl); }
  void show_screen(bool on) override { f_.act(key_, SentKind::ShowScreen, on); }
  void stage_input(const model::StageInput&) override { f_.act(key_, SentKind::StageInput); }
  void set_seen(bool seen) override { f_.act(key_, SentKind::Seen, seen); }
  void set_shown_size(std::optional<model::PictureSize> size) override {
    f_.act(key_, SentKind::Size, size.has_value(),
           size ? std::to_string(size->width) + "x" + std::to_string(size->height) : std::string());
  }
  model::SessionEntry entry() const override { return {.key = key_}; }
  void reopen() override {}
  void close_session() override { f_.act(key_, SentKind::Close); }
  void set_picture_out(bool) override {}

 private:
  CallFixture& f_;
  std::uint64_t key_;
};

// A host session's call, as the real one reads its session: one opened for
// the call closes, any other ends its call; the other actions are the whole
// host call's, recorded by the fixture.
class FakeHostCall final : public model::Call {
 public:
  FakeHostCall(CallFixture& f, std::uint64_t id) : f_(f), id_(id) {}
  model::CallState state() const override {
    const HostView h = now();
    model::CallState s;
    s.id = id_;
    s.side = model::CallSide::Host;
    s.phase = static_cast<CallPhase>(h.call_state);
    s.call_session = h.call_session;
    s.peer_name = h.label;
    s.peer_key = h.peer_key;
    s.link = h.link;
    s.mic = h.mic_on ? model::Microphone::On : model::Microphone::Off;
    s.files = !h.files_right  ? model::Files::NotAllowed
              : h.takes_files ? model::Files::Available
                              : model::Files::Unavailable;
    static constexpr model::OwnScreen screens[] = {model::OwnScreen::Shown, model::OwnScreen::Paused,
                                                   model::OwnScreen::Unseen, model::OwnScreen::Off};
    s.own_screen = h.share_state >= 0 && h.share_state <= 3 ? screens[h.share_state] : model::OwnScreen::Off;
    s.own_source = {h.share_window, h.monitor, h.share_caption};
    s.control.peer_controls_mine = h.control_in_effect;
    return s;
  }
  void hang_up() override { f_.host_actions.emplace_back(now().call_session ? "close" : "end_call", id_); }
  void close_session() override { f_.host_actions.emplace_back("close", id_); }
  void set_mic(bool on) override { f_.host_mics.push_back(on); }
  model::Handed send_chat(const std::string& text) override {
    f_.host_lines.push_back(text);
    return f_.host_chat_takers > 0 ? model::Handed::Sent : model::Handed::Refused;
  }
  model::Handed send_files(std::vector<std::string> paths) override {
    f_.host_offers.push_back(std::move(paths));
    return model::Handed::Shown;
  }
  void request_control() override {}
  void take_control_back() override {
    for (const auto& h : f_.hosts.items()) {
      if (in_the_call(h) && h.control_in_effect) f_.host_actions.emplace_back("take", h.id);
    }
  }
  void show_screen(bool on) override { f_.host_shares.push_back(on); }
  void stage_input(const model::StageInput&) override {}

 private:
  HostView now() const {
    for (const auto& h : f_.hosts.items()) {
      if (h.id == id_) return h;
    }
    return {};
  }
  CallFixture& f_;
  std::uint64_t id_;
};

// A computer this one added to its call: its end is counted.
// One computer added to the call; answered unless the test says otherwise.
class FakeLeg final : public model::EndOnlyCall {
 public:
  explicit FakeLeg(int& ended, std::uint64_t id = 1, std::string name = "Вера · 111-222-333")
      : ended_(ended), id_(id), name_(std::move(name)) {}
  model::CallState state() const override {
    return {.id = id_, .side = model::CallSide::Leg, .phase = phase, .peer_name = name_};
  }
  void hang_up() override { ++ended_; }
  CallPhase phase = CallPhase::Running;

 private:
  int& ended_;
  std::uint64_t id_;
  std::string name_;
};

// The pool, the UI thread and the timers run when the test says.
class FakeServices final : public area::Services {
 public:
  explicit FakeServices(CallFixture& f) : f_(f) {}
  bool background(std::function<void()> job) override {
    ++f_.background_jobs;
    f_.jobs.push_back(std::move(job));
    return true;
  }
  bool post(std::function<void()> fn) override {
    f_.jobs.push_back(std::move(fn));
    return true;
  }
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    f_.timers.push_back({delay, std::move(fn)});
  }
  const core::Clock& clock() const override { return f_.clock; }
  std::int64_t utc_offset() const override { return 0; }
  std::optional<std::vector<std::string>> pick_files() override { return f_.picked; }
  void open_folder(const std::string& dir) override { f_.opened.push_back(dir); }
  std::string downloads_dir() const override { return "/home/a/Загрузки/Zavlink"; }
  void notify(const std::string& title, const std::string& text) override { f_.notices.emplace_back(title, text); }

 private:
  CallFixture& f_;
};

std::shared_ptr<area::Services> CallFixture::make_services() { return std::make_shared<FakeServices>(*this); }

// The main window: its sight and the stage's focus as the test sets them.
class FakeMainWindow final : public CallWindow {
 public:
  explicit FakeMainWindow(CallFixture& f) : f_(f) {}
  void show_call_page() override {}
  void raise() override {}
  void set_full_screen(bool) override {}
  bool screen_focus() const override { return f_.focus; }
  void set_screen_focus(bool on) override { f_.focus = on; }
  bool in_sight() const override { return f_.main_visible; }
  bool call_view_in_sight() const override { return f_.view_visible; }
  void call_ended_notice(const std::string& text) override { f_.end_notices.push_back(text); }
  double pixel_ratio() const override { return f_.pixel_ratio; }

 private:
  CallFixture& f_;
};

// The call hubs: the fixture's people, the voice each change applies, and
// who is in a call already.
class FakeSound final : public CallSound {
 public:
  explicit FakeSound(CallFixture& f) : f_(f) {}
  std::vector<Participant> participants(bool) const override { return f_.people; }
  float mic_level(bool) const override { return 0; }
  bool mic_on(bool viewer) const override { return viewer ? f_.viewer_mic : true; }
  void set_mic(bool viewer, bool on) override {
    if (viewer) f_.viewer_mic = on;
  }
  void apply_voice(const VoiceChoice& v) override { f_.applied.push_back(v); }
  bool in_call(const std::string& target) const override { return f_.in_call.contains(target); }

 private:
  CallFixture& f_;
};

// The area that places calls to more computers: the targets asked, and the
// fixture's answer.
class FakeParticipants final : public model::ParticipantRequests {
 public:
  explicit FakeParticipants(CallFixture& f) : f_(f) {}
  std::string call(const std::string& target, std::function<void(std::string)>) override {
    f_.started_calls.push_back(target);
    return f_.start_error;
  }

 private:
  CallFixture& f_;
};

struct FakePicker final : model::PickerRequests {
  explicit FakePicker(CallFixture& f) : f_(f) {}
  void open(std::optional<std::uint64_t> session, bool change) override { f_.pickers.emplace_back(session, change); }
  void open_own(std::uint64_t, const std::string&, Chosen) override {}
  CallFixture& f_;
};

std::shared_ptr<CallWindow> CallFixture::make_window() { return std::make_shared<FakeMainWindow>(*this); }
std::shared_ptr<CallSound> CallFixture::make_sound() { return std::make_shared<FakeSound>(*this); }
std::shared_ptr<model::ParticipantRequests> CallFixture::make_participants() {
  return std::make_shared<FakeParticipants>(*this);
}
std::shared_ptr<model::PickerRequests> CallFixture::make_picker() { return std::make_shared<FakePicker>(*this); }

void CallFixture::act(std::uint64_t key, SentKind kind, bool on, std::string text) {
  sent.push_back({key, kind, on, std::move(text)});
}

void CallFixture::add_leg() {
  auto leg = std::make_shared<FakeLeg>(added_calls_ended);
  registry->add(leg);
  leg_ = leg;
}

void CallFixture::list_again() {
  for (const auto& c : registry->calls()) {
    if (c->state().side != model::CallSide::Leg) registry->remove(c->state().side, c->state().id);
  }
  for (const auto& e : session_list->entries()) session_list->remove(e.key);
  fakes.clear();
  for (const auto& w : windows.items()) {
    auto fake = std::make_shared<FakeWindow>(*this, w.id);
    registry->add(fake);
    session_list->add(fake);
    fakes.push_back(fake);
  }
  for (const auto& h : hosts.items()) {
    auto fake = std::make_shared<FakeHostCall>(*this, h.id);
    registry->add(fake);
    fakes.push_back(fake);
  }
}

TEST_F(CallFixture, PlacingACallShowsTheTargetThenTheBooksName) {
  book = {{"123456789", "Анна"}};
  calls->start_outgoing(" 123-456-789 ");
  EXPECT_EQ(calls->phase().kind, PhaseKind::Outgoing);
  EXPECT_EQ(state.call_phase(), ui::CallPhase::Calling);
  EXPECT_EQ(state.peer_name(), QStringLiteral("123 456 789"));
  EXPECT_EQ(state.peer_detail(), QString()) << "the target is the label: no second line";
  EXPECT_FALSE(state.can_add_participant());

  drain();  // the book was read off the UI thread
  EXPECT_EQ(background_jobs, 1);
  EXPECT_EQ(state.peer_name(), QStringLiteral("Анна"));
  EXPECT_EQ(state.peer_detail(), QStringLiteral("123 456 789"));
  EXPECT_EQ(state.peer_initials(), QStringLiteral("А"));

  clock.advance(std::chrono::seconds(3));
  calls->refresh();
  EXPECT_EQ(state.call_seconds(), 3);
}

// While it rings, the called computer's presence as the server last said
// it (the ringing line is green while it is online); a target that is no ID
// has none.
TEST_F(CallFixture, TheRingingLineFollowsTheCalledComputersPresence) {
  presence[123456789] = {"в сети", true};
  calls->start_outgoing("123-456-789");
  EXPECT_EQ(state.peer_status_text(), QStringLiteral("в сети"));
  EXPECT_TRUE(state.peer_online());

  presence[123456789] = {"был(а) в 12:40", false};
  calls->refresh();
  EXPECT_EQ(state.peer_status_text(), QStringLiteral("был(а) в 12:40"));
  EXPECT_FALSE(state.peer_online());

  calls->forget_outgoing_call();
  calls->refresh();
  calls->start_outgoing("192.168.0.10");
  EXPECT_EQ(state.peer_status_text(), QString());
  EXPECT_FALSE(state.peer_online());
}

// Every ID called goes on the registry's list of the last 8 called, which
// presence watches; calling one again changes nothing.
TEST_F(CallFixture, CalledIdsReachTheWatchedListOfTheLastEight) {
  int changes = 0;
  QObject::connect(registry.get(), &model::CallRegistry::peers_changed, registry.get(), [&] { ++changes; });
  calls->start_outgoing("123-456-789");
  EXPECT_EQ(registry->recent_peers(), (std::vector<std::uint32_t>{123456789}));
  EXPECT_EQ(changes, 1);
  calls->refresh();
  EXPECT_EQ(changes, 1) << "a pass over the same call adds nothing";
  for (std::uint32_t i = 1; i <= 8; ++i) {
    calls->forget_outgoing_call();
    calls->refresh();
    calls->start_outgoing(std::to_string(100000000 + i));
  }
  const auto& ids = registry->recent_peers();
  ASSERT_EQ(ids.size(), 8u);
  EXPECT_EQ(ids.front(), 100000001u) << "the oldest went";
  EXPECT_EQ(ids.back(), 100000008u);
  calls->forget_outgoing_call();
  calls->refresh();
  calls->start_outgoing("192.168.0.10");
  EXPECT_EQ(registry->recent_peers().size(), 8u) << "an address is no ID to watch";
}

TEST_F(CallFixture, LinesTypedWhileCallingAreSentOnceInOrderWhenTheCallConnects) {
  calls->start_outgoing("123456789");
  state.set_chat_draft(QStringLiteral("  первая  "));
  calls->chat().on_send_chat(state.chat_draft());
  EXPECT_EQ(state.chat_draft(), QString()) << "the field is emptied";
  calls->chat().on_send_chat(QStringLiteral("вторая"));
  state.set_chat_draft(QStringLiteral("   "));
  calls->chat().on_send_chat(state.chat_draft());
  EXPECT_EQ(state.chat_draft(), QStringLiteral("   ")) << "blanks only: nothing happens, the field keeps them";
  EXPECT_EQ(chat(), (std::vector<std::pair<std::string, int>>{{"первая", 4}, {"вторая", 4}}));
  EXPECT_TRUE(sent.empty()) << "nothing goes out before the call connects";

  windows = {call_window(7, 1)};
  calls->refresh();
  EXPECT_EQ(calls->phase(), (Phase{PhaseKind::ViewerCall, 7}));
  EXPECT_EQ(sent, (std::vector<Sent>{{7, SentKind::Chat, false, "первая"}, {7, SentKind::Chat, false, "вторая"}}));
  const auto rows = chat();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, "Звонок начат в 22:13") << "the start line stands above the queued lines";
  EXPECT_EQ(rows[1], (std::pair<std::string, int>{"первая", 1}));
  EXPECT_EQ(rows[2], (std::pair<std::string, int>{"вторая", 1}));

  windows[0].phase = (CallPhase)2;
  calls->refresh();
  calls->refresh();
  EXPECT_EQ(sent.size(), 2u) << "sent once";
  EXPECT_EQ(state.link_status(), QStringLiteral("Связь установлена"));
  EXPECT_TRUE(state.link_indicator());
  EXPECT_EQ(state.call_phase(), ui::CallPhase::InCall);
}

TEST_F(CallFixture, TheMicrophoneChoiceMadeWhileCallingReachesTheWindowOnce) {
  calls->start_outgoing("123456789");
  calls->on_mic_switched(false);
  EXPECT_TRUE(sent.empty());
  windows = {call_window(3, 1)};
  calls->refresh();
  calls->refresh();
  EXPECT_EQ(sent, (std::vector<Sent>{{3, SentKind::Mic, false, ""}}));
  EXPECT_FALSE(state.mic_on());
}

TEST_F(CallFixture, CancellingDropsTheQueuedLinesAndTheMicrophoneChoice) {
  calls->start_outgoing("123456789");
  calls->chat().on_send_chat(QStringLiteral("раз"));
  calls->chat().on_send_chat(QStringLiteral("два"));
  calls->on_mic_switched(false);
  calls->chat().send_call_files({"/tmp/a.txt"});
  calls->forget_outgoing_call();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_EQ(state.call_phase(), ui::CallPhase::None);
  const auto record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->deferred_texts.empty());
  EXPECT_TRUE(record->deferred_files.empty()) << "the queued file goes too";
  EXPECT_FALSE(record->mic_choice);
  EXPECT_FALSE(record->outgoing);

  // A later call starts clean: nothing of the first one goes out.
  calls->start_outgoing("123456789");
  windows = {call_window(1, 1)};
  windows[0].files = model::Files::Available;
  calls->refresh();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(sent_files.empty());
}

TEST_F(CallFixture, HangUpByPhase) {
  // Idle: only the pass runs.
  calls->on_hang_up();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(cancelled, 0);

  // Placing a call: the connect attempt is aborted and the call forgotten.
  calls->start_outgoing("123456789");
  calls->on_hang_up();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);

  // A viewer call: the window stops showing this screen and closes.
  windows = {call_window(5, 2)};
  calls->refresh();
  ASSERT_EQ(calls->phase(), (Phase{PhaseKind::ViewerCall, 5}));
  calls->on_hang_up();
  EXPECT_EQ(sent, (std::vector<Sent>{{5, SentKind::HangUp, false, ""}}));
  EXPECT_EQ(cancelled, 1);

  // A host call: the session opened for the call closes, a screen session
  // only leaves the call, one that is only asked is left alone.
  windows.clear();
  hosts = {{11, "Анна · напрямую", true, 2, true},
           {12, "Борис · напрямую", false, 2, true},
           {13, "Вера · напрямую", false, 1, true}};
  calls->refresh();
  ASSERT_EQ(calls->phase().kind, PhaseKind::HostCall);
  sent.clear();
  calls->on_hang_up();
  EXPECT_EQ(host_actions, (std::vector<std::pair<std::string, std::uint64_t>>{{"close", 11}, {"end_call", 12}}));
  EXPECT_TRUE(sent.empty());
}

// The call being placed says so on its ringing line; the status is the call
// view's own (the session windows are not told) and goes once the call is
// answered or given up. In a call, a status (someone added to it) stands on
// the call's notice line; without a call it stays off the screen.
TEST_F(CallFixture, TheRingingStatusAndTheStatusInACall) {
  calls->start_outgoing("123-456-789");
  EXPECT_EQ(state.info_text(), QStringLiteral("Звоним 123 456 789…"));
  EXPECT_EQ(state.note_text(), QString());
  EXPECT_TRUE(window_statuses.empty());
  EXPECT_TRUE(timers.empty()) << "it stays while it rings";
  calls->forget_outgoing_call();
  EXPECT_EQ(state.info_text(), QString()) << "given up";

  calls->start_outgoing("123-456-789");
  windows = {call_window(7, 1)};
  calls->refresh();
  ASSERT_EQ(calls->phase().kind, PhaseKind::ViewerCall);
  EXPECT_EQ(state.info_text(), QString()) << "answered: the window says how it goes";
  EXPECT_EQ(state.note_text(), QString());

  calls->show_status("Звоним 555 000 111…");
  EXPECT_EQ(state.note_text(), QStringLiteral("Звоним 555 000 111…"));
  calls->refresh();
  EXPECT_EQ(state.note_text(), QStringLiteral("Звоним 555 000 111…")) << "the pass keeps it";
  calls->show_status("555 000 111: не ответили");
  ASSERT_EQ(timers.size(), 1u);
  timers[0].fire();
  EXPECT_EQ(state.note_text(), QString());

  // A status the ringing call did not set outlives its answer.
  windows.clear();
  calls->refresh();
  calls->start_outgoing("123-456-789");
  calls->show_status("Звоним 555 000 111…");
  windows = {call_window(7, 1)};
  calls->refresh();
  EXPECT_EQ(state.note_text(), QStringLiteral("Звоним 555 000 111…"));
}

// The stage's size, in the window's pixels, goes to the session whose
// picture it shows, once per size; a size under 64 px is not asked for, and
// the session the stage stops showing gets its own window's size back.
TEST_F(CallFixture, TheStageAsksTheSessionItShowsForItsSize) {
  pixel_ratio = 2;
  windows = {call_window(7, 2)};
  calls->refresh();
  auto sizes = [&] {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const auto& x : std::exchange(sent, {})) {
      if (x.kind == SentKind::Size) out.emplace_back(x.key, x.on ? x.text : "none");
    }
    return out;
  };
  using Sizes = std::vector<std::pair<std::uint64_t, std::string>>;
  EXPECT_EQ(sizes(), Sizes{}) << "no stage yet";
  state.set_stage_width(758);
  EXPECT_EQ(sizes(), Sizes{}) << "no height yet";
  state.set_stage_height(434);
  EXPECT_EQ(sizes(), (Sizes{{7, "1516x868"}}));
  calls->refresh();
  state.set_stage_width(758.2f);
  EXPECT_EQ(sizes(), Sizes{}) << "the same pixels";
  state.set_stage_width(20);
  EXPECT_EQ(sizes(), Sizes{}) << "under 64 px: nothing asked";
  state.set_stage_width(1000);
  EXPECT_EQ(sizes(), (Sizes{{7, "2000x868"}}));

  // A host call shows the screen of the window opened to see the peer's.
  windows.clear();
  hosts = {host_call(1)};
  WindowView screen = window(9);
  screen.in_call_view = true;
  windows = {screen};
  calls->refresh();
  EXPECT_EQ(sizes(), (Sizes{{9, "2000x868"}}));
  hosts.clear();
  calls->refresh();
  EXPECT_EQ(sizes(), (Sizes{{9, "none"}})) << "no call shown: its window's own size again";
}

// The end of the call the view showed is told in the words of how its
// session ended: the lost link's, or the peer's leaving. A host call's
// end is its last session's: one that ended while the call went on with
// another is forgotten.
TEST_F(CallFixture, TheEndWordFollowsHowTheSessionEnded) {
  using model::CallEnd;
  using model::CallSide;
  struct Case {
    const char* what;
    CallSide side;
    std::optional<CallEnd> how;
    const char* word;
    bool second_lost_first = false;  // a second host session of the call was lost before
  } cases[] = {
      {"viewer, lost", CallSide::Viewer, CallEnd::Lost, "Связь с компьютером потеряна."},
      {"viewer, left", CallSide::Viewer, CallEnd::Left, "Звонок завершён — собеседник 123 456 789 вышел"},
      {"viewer, not told", CallSide::Viewer, std::nullopt, "Звонок завершён — собеседник 123 456 789 вышел"},
      {"host, lost", CallSide::Host, CallEnd::Lost, "Связь с компьютером потеряна."},
      {"host, left", CallSide::Host, CallEnd::Left, "Звонок завершён — собеседник Анна вышел"},
      {"host, the other one lost", CallSide::Host, std::nullopt, "Звонок завершён — собеседник Анна вышел", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    end_notices.clear();
    if (c.side == CallSide::Host) {
      hosts = {host_call(7)};
      if (c.second_lost_first) {
        hosts.push_back(host_call(9));
        calls->refresh();
        registry->note_end(CallSide::Host, 9, CallEnd::Lost);
        hosts = {host_call(7)};
      }
    } else {
      windows = {call_window(7, 2)};
    }
    calls->refresh();
    ASSERT_NE(calls->phase().kind, PhaseKind::Idle);
    if (c.how) registry->note_end(c.side, 7, *c.how);
    registry->note_end(c.side, 8, CallEnd::Lost);  // not a call of the call shown
    windows.clear();
    hosts.clear();
    calls->refresh();
    EXPECT_EQ(end_notices, std::vector<std::string>{c.word});
  }
}

// Someone added to the call whose link was lost is not said to have left:
// on the status line while the call goes on, and on the main window as the
// last one in it.
TEST_F(CallFixture, AnAddedPersonWhoseLinkWasLostIsNotSaidToHaveLeft) {
  add_leg();
  auto second = std::make_shared<FakeLeg>(added_calls_ended, 2, "Пётр");
  registry->add(second);
  windows = {call_window(4, 2)};
  calls->refresh();
  registry->note_end(model::CallSide::Leg, 2, model::CallEnd::Lost);
  registry->remove(model::CallSide::Leg, 2);
  EXPECT_EQ(state.info_text(), QStringLiteral("Связь с собеседником Пётр потеряна"));

  registry->note_end(model::CallSide::Viewer, 4, model::CallEnd::Lost);
  windows.clear();
  calls->refresh();
  ASSERT_EQ(calls->phase().kind, PhaseKind::AddedCall);
  registry->note_end(model::CallSide::Leg, 1, model::CallEnd::Lost);
  registry->remove(model::CallSide::Leg, 1);
  drain();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_EQ(end_notices, (std::vector<std::string>{
                             "Связь с компьютером потеряна — звонок продолжается с участником: Вера · 111 222 333",
                             "Звонок завершён — связь с собеседником Вера · 111 222 333 потеряна"}));
}

// A host call's route follows the path its connection uses now, read at
// every pass: a relayed call that turns direct says so.
TEST_F(CallFixture, AHostCallsRouteFollowsItsPath) {
  hosts = {host_call(1)};
  hosts[0].label = "Анна · 123 456 789 · через сервер";
  calls->refresh();
  EXPECT_EQ(state.route_text(), QStringLiteral("через сервер")) << "the admitted route while no path is known";
  hosts[0].link = model::CallLink::Relayed;
  calls->refresh();
  EXPECT_EQ(state.route_text(), QStringLiteral("через сервер"));
  hosts[0].link = model::CallLink::Direct;
  calls->refresh();
  EXPECT_EQ(state.route_text(), QStringLiteral("напрямую"));
}

TEST_F(CallFixture, AStatusGoesAfterSixSecondsUnlessReplaced) {
  calls->show_status("Звоним 123456789…");
  EXPECT_EQ(state.info_text(), QStringLiteral("Звоним 123456789…"));
  EXPECT_TRUE(timers.empty()) << "a text ending with … stays until the next";

  calls->show_status("Участник не ответил");
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].after, std::chrono::seconds(6));
  calls->show_status("Участник добавлен");
  ASSERT_EQ(timers.size(), 2u);
  timers[0].fire();  // the first timer finds another status: it clears nothing
  EXPECT_EQ(state.info_text(), QStringLiteral("Участник добавлен"));
  timers[1].fire();
  EXPECT_EQ(state.info_text(), QString());
  EXPECT_EQ(window_statuses,
            (std::vector<std::string>{"Звоним 123456789…", "Участник не ответил", "Участник добавлен", ""}));
  calls->show_status("");
  EXPECT_EQ(timers.size(), 2u) << "an empty status starts no timer";
}

// The peer sends its computer's name ("vm"); where the book names the ID,
// the call view shows the book's name, on both sides and in the people list.
TEST_F(CallFixture, ACallShowsTheBooksNameForThePeersId) {
  book = {{"123456789", "Анна"}, {"555000111", "Борис"}};
  people = {{"555-000-111", "vm", 0}, {"222-333-444", "ноутбук", 0}};
  windows = {call_window(7, 2)};
  calls->refresh();
  drain();
  EXPECT_EQ(calls->phase().kind, PhaseKind::ViewerCall);
  EXPECT_EQ(state.peer_name(), QStringLiteral("Анна"));
  EXPECT_EQ(state.peer_detail(), QStringLiteral("123 456 789"));
  const auto rows = state.participants().rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, QStringLiteral("555 000 111"));
  EXPECT_EQ(rows[0].name, QStringLiteral("Борис"));
  EXPECT_EQ(rows[1].name, QStringLiteral("ноутбук")) << "not in the book: the name it sent";

  windows.clear();
  hosts = {{1, "vm · 123-456-789 · напрямую", true, 2, true}};  // the host's label keeps the stored form
  calls->refresh();
  drain();
  EXPECT_EQ(calls->phase().kind, PhaseKind::HostCall);
  EXPECT_EQ(state.peer_name(), QStringLiteral("Анна"));
  EXPECT_EQ(state.peer_detail(), QStringLiteral("123 456 789"));
}

TEST_F(CallFixture, AHostCallsHeaderReadsTheBookOffTheUiThreadAtMostEveryFiveSeconds) {
  book = {{"123456789", "Анна"}};
  hosts = {{1, "123-456-789 · 987 654 321 · напрямую", true, 1, true}};
  calls->refresh();
  EXPECT_EQ(calls->phase().kind, PhaseKind::HostCall);
  EXPECT_EQ(state.peer_name(), QStringLiteral("123 456 789")) << "the label until the book is read";
  EXPECT_EQ(state.link_status(), QStringLiteral("Соединяю…"));
  drain();
  EXPECT_EQ(background_jobs, 1);
  EXPECT_EQ(state.peer_name(), QStringLiteral("Анна"));
  EXPECT_EQ(state.peer_detail(), QStringLiteral("987 654 321"));
  EXPECT_EQ(state.route_text(), QStringLiteral("напрямую"));

  for (int i = 0; i < 20; ++i) {
    clock.advance(std::chrono::milliseconds(200));
    calls->refresh();
    drain();
  }
  EXPECT_EQ(background_jobs, 1) << "four seconds: the copy is used";
  clock.advance(std::chrono::seconds(2));
  calls->refresh();
  drain();
  EXPECT_EQ(background_jobs, 2);

  hosts[0].call_state = 2;
  hosts[0].label = "Борис";
  calls->refresh();
  EXPECT_EQ(state.link_status(), QStringLiteral("Связь установлена"));
  EXPECT_EQ(state.route_text(), QStringLiteral("через сервер"));
  EXPECT_EQ(state.peer_detail(), QString());
  EXPECT_TRUE(state.can_add_participant());
}

TEST_F(CallFixture, HostCallChatAndMicrophone) {
  hosts = {{1, "Анна", true, 2, true}};
  calls->refresh();
  calls->chat().on_send_chat(QStringLiteral("  привет  "));
  EXPECT_EQ(host_lines, (std::vector<std::string>{"привет"}));
  host_chat_takers = 0;
  calls->chat().on_send_chat(QStringLiteral("ещё"));
  const auto rows = chat();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].first, "привет");
  EXPECT_EQ(rows[2].first, "Сообщение не отправлено: у собеседника нет чата");
  EXPECT_EQ(state.call_messages().rows()[2].kind, 0);

  state.set_chat_panel_open(false);
  calls->chat().host_chat_received("Анна", "ответ");
  calls->chat().host_chat_received("Анна", "и ещё");
  EXPECT_EQ(state.unread_chat_count(), 2);
  state.set_chat_panel_open(true);
  calls->chat().on_chat_panel_toggled(true);
  EXPECT_EQ(state.unread_chat_count(), 0);

  calls->on_mic_switched(false);
  EXPECT_EQ(host_mics, (std::vector<bool>{false}));
}

TEST_F(CallFixture, TheEndOfTheCallClosesItsWindowAndLeavesFullScreen) {
  calls->start_outgoing("123456789");
  windows = {call_window(4, 2)};
  calls->refresh();
  state.set_full_screen(true);
  windows[0].phase = (CallPhase)0;  // the host ended the call
  calls->refresh();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_EQ(state.call_phase(), ui::CallPhase::None);
  EXPECT_FALSE(state.full_screen());
  EXPECT_EQ(sent, (std::vector<Sent>{{4, SentKind::Close, false, ""}}));
}

TEST_F(CallFixture, TheEndOfACallEndsWhatWasShownInIt) {
  // A viewer call in which this computer shows its screen back to the peer
  // (a host session of the same peer); the peer ends the call.
  windows = {call_window(4, 2)};
  windows[0].peer_key = "bb";
  windows[0].own_screen = model::OwnScreen::Shown;
  HostView share_back;
  share_back.id = 7;
  share_back.peer_key = "bb";
  HostView other = share_back;
  other.id = 8;
  other.peer_key = "cc";
  hosts = {share_back, other};
  calls->refresh();
  ASSERT_EQ(calls->phase(), (Phase{PhaseKind::ViewerCall, 4}));
  windows.clear();
  calls->refresh();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_EQ(host_actions, (std::vector<std::pair<std::string, std::uint64_t>>{{"close", 7}}));

  // A host call whose peer shows its screen here in a window of its own;
  // the call ends: that window closes, another peer's stays.
  host_actions.clear();
  HostView call = host_call(1);
  call.peer_key = "aa";
  hosts = {call};
  WindowView theirs = window(5);
  theirs.peer_key = "aa";
  WindowView unrelated = theirs;
  unrelated.id = 6;
  unrelated.peer_key = "dd";
  windows = {theirs, unrelated};
  calls->refresh();
  ASSERT_EQ(calls->phase().kind, PhaseKind::HostCall);
  sent.clear();
  hosts.clear();
  calls->refresh();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_EQ(sent, (std::vector<Sent>{{5, SentKind::Close, false, ""}}));
  EXPECT_TRUE(host_actions.empty());
}

// The people this computer added to a call (one, "Вера") end with it when
// this side ended it. When the peer left they go on, in the call view, and
// the main window says who left and with whom the call goes on.
TEST_F(CallFixture, TheEndOfACallSaysWhoLeftAndEndsTheAddedPeoplesCallsOnlyWhenEndedHere) {
  const std::vector<std::string> vera{"Вера · 111 222 333"};
  struct Case {
    const char* what;
    bool host;         // a host call, else a viewer call
    bool hang_up;      // ended with this side's hang-up button
    bool was_running;  // the call was connected
    bool with_leg;     // someone was added to it
    int legs_ended;
    PhaseKind after;
    std::vector<std::string> notices;
    bool from_tray = false;    // ended by the tray's line on this side
    bool quiet_first = false;  // the call's state went to "no call" a pass before its end
  } cases[] = {
      {"the host leaves a viewer call",
       false,
       false,
       true,
       true,
       0,
       PhaseKind::AddedCall,
       {left_call_text("123 456 789", vera)}},
      {"the host leaves a viewer call of two",
       false,
       false,
       true,
       false,
       0,
       PhaseKind::Idle,
       {call_over_text("123 456 789")}},
      {"hung up here in a viewer call", false, true, true, true, 1, PhaseKind::Idle, {}},
      {"a viewer call that never connected", false, false, false, true, 0, PhaseKind::AddedCall, {}},
      {"the viewer leaves a host call",
       true,
       false,
       true,
       true,
       0,
       PhaseKind::AddedCall,
       {left_call_text("Анна", vera)}},
      {"the viewer leaves a host call of two", true, false, true, false, 0, PhaseKind::Idle, {call_over_text("Анна")}},
      {"hung up here in a host call", true, true, true, true, 1, PhaseKind::Idle, {}},
      {"a viewer call ended from the tray", false, false, true, true, 1, PhaseKind::Idle, {}, true},
      {"a host call ended from the tray", true, false, true, true, 1, PhaseKind::Idle, {}, true},
      {"the viewer leaves a call session, whose state ends before it",
       true,
       false,
       true,
       false,
       0,
       PhaseKind::Idle,
       {call_over_text("Анна")},
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    windows.clear();
    hosts.clear();
    registry->remove(model::CallSide::Leg, 1);
    calls->refresh();
    ASSERT_EQ(calls->phase().kind, PhaseKind::Idle);
    if (c.with_leg) add_leg();
    added_calls_ended = 0;
    end_notices.clear();
    if (c.host) {
      hosts = {host_call(1)};
      hosts[0].call_state = c.was_running ? 2 : 1;
    } else {
      windows = {call_window(4, c.was_running ? 2 : 1)};
    }
    calls->refresh();
    ASSERT_NE(calls->phase().kind, PhaseKind::Idle);
    EXPECT_EQ(added_calls_ended, 0);
    if (c.hang_up) calls->on_hang_up();
    if (c.from_tray) calls->lifecycle().note_ended_here();
    if (c.quiet_first) {
      hosts[0].call_state = 0;
      calls->refresh();
    }
    windows.clear();
    hosts.clear();
    calls->refresh();
    EXPECT_EQ(calls->phase().kind, c.after);
    EXPECT_EQ(added_calls_ended, c.legs_ended);
    EXPECT_EQ(end_notices, c.notices);
    EXPECT_EQ(state.call_phase(), c.after == PhaseKind::AddedCall ? ui::CallPhase::InCall : ui::CallPhase::None);
  }

  // A call being placed and given up has no added people to end.
  registry->remove(model::CallSide::Leg, 1);
  add_leg();
  added_calls_ended = 0;
  calls->start_outgoing("123456789");
  calls->on_hang_up();
  EXPECT_EQ(added_calls_ended, 0);
}

// A calls B and adds Вера; Ира is still being asked. B leaves: the call view
// stays with the call, now with Вера in the header, its chat and clock
// going on, the microphone switch and "Завершить" acting on the added
// people's calls; then Вера leaves by herself and Ира is asked on, and the
// hang-up ends what is left.
TEST_F(CallFixture, TheCallViewStaysWithTheAddedPeopleWhenThePeerLeaves) {
  auto vera = std::make_shared<FakeLeg>(added_calls_ended, 2, "Вера · 111-222-333");
  auto ira = std::make_shared<FakeLeg>(added_calls_ended, 3, "444-555-666");
  ira->phase = CallPhase::Asking;
  book = {{"444555666", "Ира"}};
  windows = {call_window(4, 2)};
  windows[0].seconds = 42;
  calls->refresh();
  registry->add(vera);
  registry->add(ira);
  drain();
  calls->chat().mirror_session_chat_line(4, false, "привет");
  const auto before = chat();
  ASSERT_EQ(before.size(), 2u);  // the start line and the peer's line
  ASSERT_EQ(calls->phase().kind, PhaseKind::ViewerCall);
  state.set_full_screen(true);

  windows.clear();  // B hung up
  calls->refresh();
  EXPECT_EQ(calls->phase().kind, PhaseKind::AddedCall);
  EXPECT_EQ(state.call_phase(), ui::CallPhase::InCall);
  EXPECT_EQ(state.peer_name(), QStringLiteral("Вера"));
  EXPECT_EQ(state.peer_detail(), QStringLiteral("111 222 333"));
  EXPECT_EQ(state.peer_initials(), QStringLiteral("В"));
  EXPECT_EQ(state.route_text(), QString());
  EXPECT_EQ(state.link_status(), QStringLiteral("Связь установлена"));
  EXPECT_TRUE(state.link_indicator());
  EXPECT_EQ(end_notices, (std::vector<std::string>{left_call_text("123 456 789", {"Вера · 111 222 333"})}));
  EXPECT_EQ(chat(), before) << "the same call: its chat stays, no second start line";
  EXPECT_FALSE(state.full_screen()) << "nobody's screen is left to fill it";
  EXPECT_FALSE(state.chat_available());
  EXPECT_FALSE(state.call_files_available());
  EXPECT_FALSE(state.can_share_screen());
  EXPECT_TRUE(state.can_add_participant());
  EXPECT_EQ(state.call_seconds(), 42);
  clock.advance(std::chrono::seconds(5));
  calls->refresh();
  EXPECT_EQ(state.call_seconds(), 47) << "the clock runs on";

  // The microphone is the viewer hub's; the added people's calls have no switch.
  EXPECT_TRUE(state.mic_on());
  calls->on_mic_switched(false);
  EXPECT_FALSE(viewer_mic);
  calls->refresh();
  EXPECT_FALSE(state.mic_on());
  calls->on_mic_switched(true);
  EXPECT_TRUE(viewer_mic);

  // Вера leaves by herself; Ира, still asked, keeps the call view.
  registry->remove(model::CallSide::Leg, 2);
  drain();
  EXPECT_EQ(calls->phase().kind, PhaseKind::AddedCall);
  EXPECT_EQ(state.info_text().toStdString(), left_call_text("Вера · 111 222 333"));
  EXPECT_EQ(end_notices.size(), 1u);
  drain();
  EXPECT_EQ(state.peer_name(), QStringLiteral("Ира")) << "the book's name for the ID";
  EXPECT_EQ(state.peer_detail(), QStringLiteral("444 555 666"));
  EXPECT_EQ(state.link_status(), QStringLiteral("Соединяю…"));
  EXPECT_FALSE(state.can_add_participant());

  // "Завершить" ends Ира's call; her call gone, the call view goes quietly.
  calls->on_hang_up();
  EXPECT_EQ(added_calls_ended, 1);
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle) << "ended here: nobody is left in the call";
  registry->remove(model::CallSide::Leg, 3);
  drain();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_EQ(state.call_phase(), ui::CallPhase::None);
  EXPECT_EQ(end_notices.size(), 1u) << "ended here: nobody left by themselves";
}

// Someone added to the call who leaves it by themselves is named: on the
// call's status line while the call goes on, on the main window once nobody
// is left in it. One who never answered, or whose call was ended
// here, is not. A computer added with no call shown (from the host's panel)
// brings the call view up, a fresh chat with its start line.
TEST_F(CallFixture, AnAddedPersonWhoLeavesIsNamed) {
  add_leg();
  auto second = std::make_shared<FakeLeg>(added_calls_ended, 2, "Пётр");
  auto unanswered = std::make_shared<FakeLeg>(added_calls_ended, 3, "Ира");
  unanswered->phase = CallPhase::Asking;
  registry->add(second);
  registry->add(unanswered);
  windows = {call_window(4, 2)};
  calls->refresh();
  ASSERT_EQ(calls->phase().kind, PhaseKind::ViewerCall);

  registry->remove(model::CallSide::Leg, 2);
  EXPECT_EQ(state.info_text().toStdString(), left_call_text("Пётр"));
  registry->remove(model::CallSide::Leg, 3);
  EXPECT_EQ(state.info_text().toStdString(), left_call_text("Пётр"));
  EXPECT_TRUE(end_notices.empty());

  // The shown call's peer leaves; Вера and Пётр are still in the call, then
  // leave too: the last one is named on the main window.
  registry->add(second);
  windows.clear();
  calls->refresh();
  registry->remove(model::CallSide::Leg, 2);
  drain();
  EXPECT_EQ(state.info_text().toStdString(), left_call_text("Пётр"));
  EXPECT_EQ(calls->phase().kind, PhaseKind::AddedCall);
  registry->remove(model::CallSide::Leg, 1);
  drain();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_EQ(end_notices, (std::vector<std::string>{left_call_text("123 456 789", {"Вера · 111 222 333", "Пётр"}),
                                                   call_over_text("Вера · 111 222 333")}));

  // Added with no call shown: the call view comes up, and when it was ended
  // here (the tray's line) nobody left by themselves.
  end_notices.clear();
  add_leg();
  drain();
  EXPECT_EQ(calls->phase().kind, PhaseKind::AddedCall);
  ASSERT_EQ(chat().size(), 1u);
  EXPECT_EQ(chat()[0].first, start_line(1'700'000'000, 0));
  EXPECT_TRUE(registry->hang_up(model::CallSide::Leg, 1));
  registry->remove(model::CallSide::Leg, 1);
  drain();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_TRUE(end_notices.empty());
}

TEST_F(CallFixture, AnActionRaisedByThePassIsNotLost) {
  hosts = {{1, "Анна", true, 2, true}};
  // A property change that raises an action from inside the pass.
  QObject::connect(&state, &ui::UiState::peer_name_changed, &state, [this] { calls->on_mic_switched(false); });
  calls->refresh();
  EXPECT_EQ(host_mics, (std::vector<bool>{false})) << "the pass writes the view outside the record's hold";
}

}  // namespace

TEST_F(CallFixture, FilesQueuedWhileCallingGoOutOnceThePeerTakesFiles) {
  const std::string pdf = (dir.path() / "отчёт.pdf").string(), photo = (dir.path() / "фото.jpeg").string();
  std::ofstream(pdf) << std::string(1536, 'x');
  calls->start_outgoing("123456789");
  calls->chat().send_call_files({pdf, photo});
  auto rows = state.call_messages().rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, QStringLiteral("отчёт.pdf"));
  EXPECT_EQ(rows[0].file_badge, QStringLiteral("PDF"));
  EXPECT_EQ(rows[1].file_badge, QStringLiteral("JPEG"));
  EXPECT_EQ(rows[0].status_text, QStringLiteral("ждёт ответа"));
  EXPECT_EQ(rows[0].state, 4);
  EXPECT_EQ(state.call_files().size(), 2);
  drain();  // the sizes were read on the pool
  EXPECT_EQ(state.call_messages().rows()[0].size_text, QStringLiteral("1 КБ")) << "whole kilobytes, as every size";
  EXPECT_EQ(state.call_messages().rows()[1].size_text, QString()) << "no such file: no size";
  // The same file again replaces its row; its path is queued again.
  calls->chat().send_call_files({pdf});
  EXPECT_EQ(state.call_messages().size(), 2);

  WindowView w = call_window(4, 2);
  w.files = model::Files::Unavailable;
  windows = {w};
  calls->refresh();
  calls->refresh();
  EXPECT_TRUE(sent_files.empty()) << "the window does not take files yet";
  windows[0].files = model::Files::Available;
  calls->refresh();
  calls->refresh();
  ASSERT_EQ(sent_files.size(), 1u) << "sent once";
  EXPECT_EQ(sent_files[0].first, 4u);
  EXPECT_EQ(sent_files[0].second, (std::vector<std::string>{pdf, photo, pdf}));
  for (const auto& r : state.call_messages().rows()) EXPECT_NE(r.kind, 2) << "the queued rows are gone";
  EXPECT_EQ(state.call_files().size(), 0);
  const auto record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->chat_ids.size(), static_cast<std::size_t>(state.call_messages().size()));
  EXPECT_TRUE(record->file_ids.empty());
}

TEST_F(CallFixture, QueuedFilesAreDroppedAfterTwelveSecondsWhenThePeerTakesNone) {
  calls->start_outgoing("123456789");
  calls->chat().send_call_files({"/tmp/a.txt"});
  windows = {call_window(4, 2)};
  calls->refresh();
  clock.advance(std::chrono::seconds(12));
  calls->refresh();
  EXPECT_EQ(state.call_files().size(), 1) << "12 s exactly: still waiting";
  clock.advance(std::chrono::milliseconds(1));
  calls->refresh();
  EXPECT_TRUE(sent_files.empty());
  EXPECT_EQ(state.call_files().size(), 0);
  EXPECT_EQ(state.call_messages().rows().back().text,
            QStringLiteral("Файлы не отправлены: у собеседника старая версия — передача в звонке недоступна"));
  const int rows = state.call_messages().size();
  clock.advance(std::chrono::seconds(20));
  calls->refresh();
  EXPECT_EQ(state.call_messages().size(), rows) << "the notice comes once";
}

// A host call offers files to its viewers where a session may send them and
// the viewer takes them; otherwise the reason shown is the true one.
TEST_F(CallFixture, AHostCallsFilesFollowItsSessions) {
  const struct {
    bool right, takes, available;
    const char* note;
  } cases[] = {
      {true, true, true, "у собеседника старая версия"},
      {true, false, false, "у собеседника старая версия"},
      {false, true, false, "передача файлов в этом сеансе не разрешена"},
  };
  for (const auto& c : cases) {
    HostView h = host_call(9);
    h.files_right = c.right;
    h.takes_files = c.takes;
    hosts = {h};
    calls->refresh();
    EXPECT_EQ(state.call_files_available(), c.available) << c.right << c.takes;
    if (!c.available) {
      EXPECT_EQ(state.call_files_note(), QString::fromUtf8(c.note)) << c.right << c.takes;
    }
  }
}

// A minimised or hidden main window reaches the session windows the call
// view shows: once per change, and a window that is gone loses its mark.
TEST_F(CallFixture, TheMainWindowsVisibilityReachesTheWindowsItShows) {
  windows = {call_window(7, 2), window(8)};
  calls->refresh();
  EXPECT_TRUE(sent.empty()) << "seen from the start: nothing to tell";
  main_visible = false;
  calls->refresh();
  calls->refresh();
  EXPECT_EQ(sent, (std::vector<Sent>{{7, SentKind::Seen, false, ""}})) << "once, and only to the window shown here";
  main_visible = true;
  calls->refresh();
  EXPECT_EQ(sent.back(), (Sent{7, SentKind::Seen, true, ""}));
  EXPECT_EQ(sent.size(), 2u);

  // A host call shows the peer's screen session; that one is told too.
  windows.clear();
  hosts = {host_call(1)};
  WindowView screen = window(9);
  screen.in_call_view = true;
  windows = {screen};
  sent.clear();
  main_visible = false;
  calls->refresh();
  EXPECT_EQ(sent, (std::vector<Sent>{{9, SentKind::Seen, false, ""}}));
  ASSERT_TRUE(calls->snapshot());
  EXPECT_EQ(calls->snapshot()->peer_marks.count(7), 0u) << "the gone window's mark went";
}

TEST_F(CallFixture, FilesByPhase) {
  calls->chat().send_call_files({"/tmp/a.txt"});
  EXPECT_EQ(state.call_messages().size(), 0) << "no call: dropped";
  hosts = {host_call(9)};
  calls->refresh();
  picked = std::vector<std::string>{"/tmp/b.txt"};
  calls->chat().on_attach_files();
  EXPECT_EQ(host_offers, (std::vector<std::vector<std::string>>{{"/tmp/b.txt"}}));
  picked.reset();
  calls->chat().on_attach_files();
  EXPECT_EQ(host_offers.size(), 1u) << "a cancelled dialog sends nothing";
  calls->chat().on_open_files_folder();
  EXPECT_EQ(opened, (std::vector<std::string>{"/home/a/Загрузки/Zavlink"})) << "nothing received yet: downloads";
  calls->chat().set_last_received_folder("/home/a/Загрузки/Zavlink/фото");
  calls->chat().on_open_files_folder();
  EXPECT_EQ(opened.back(), "/home/a/Загрузки/Zavlink/фото") << "where the last batch went";
}

TEST_F(CallFixture, ADraggedSliderAppliesEveryStepAndWritesOnce) {
  for (int i = 1; i <= 50; ++i) {
    state.set_mic_gain(static_cast<float>(i) / 25.0f);
    Q_EMIT state.voice_setting_changed();
  }
  EXPECT_EQ(applied.size(), 50u) << "the call hears each step at once";
  EXPECT_TRUE(stored.empty()) << "nothing written while the slider moves";
  ASSERT_EQ(timers.size(), 50u);
  EXPECT_EQ(timers.front().after, std::chrono::milliseconds(500));
  fire_timers();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FLOAT_EQ(stored[0].mic_gain, 2.0f);

  // A change just before the end is written at the end.
  state.set_echo_cancel(false);
  Q_EMIT state.voice_setting_changed();
  calls->flush_voice();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_FALSE(stored[1].echo);
  fire_timers();
  EXPECT_EQ(stored.size(), 2u) << "written once";
}

TEST_F(CallFixture, ThePreviewOfTheShownScreenIsTakenAtMostOncePerSecond) {
  HostView h = host_call(9);
  h.share_state = 0;
  hosts = {h};
  calls->refresh();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::Sharing);
  EXPECT_TRUE(state.sharing_screen());
  thumbnail = Thumbnail{2, 1, std::vector<std::uint8_t>(8, 200)};
  calls->refresh();
  drain();
  EXPECT_EQ(grabs, 1) << "one at a time";
  EXPECT_TRUE(state.preview_ready());
  EXPECT_EQ(state.share_preview().size(), QSize(2, 1));

  clock.advance(std::chrono::milliseconds(900));
  calls->refresh();
  drain();
  EXPECT_EQ(grabs, 1) << "not within a second";
  clock.advance(std::chrono::milliseconds(100));
  thumbnail = Thumbnail{2, 2, std::vector<std::uint8_t>(8, 1)};  // 8 bytes for 16 needed
  calls->refresh();
  drain();
  EXPECT_EQ(grabs, 2);
  EXPECT_EQ(state.share_preview().size(), QSize(2, 1)) << "a picture of the wrong size is dropped";
}

TEST_F(CallFixture, ShowingScreensAnnouncesItselfAndMovesTheFocusAndTheChat) {
  WindowView w = call_window(6, 2);
  windows = {w};
  calls->refresh();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::InCall);
  const std::string name = state.peer_name().toStdString();

  windows[0].frame_width = 1920;
  windows[0].shared_title = std::string(50, 'x');
  calls->refresh();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::PeerSharing);
  EXPECT_TRUE(focus) << "the pass turned the stage's focus on";
  EXPECT_EQ(state.peer_share_caption().toStdString(), name + " показывает окно «" + std::string(40, 'x') + "»");
  EXPECT_EQ(state.call_messages().rows().back().text.toStdString(), name + " показывает экран");

  windows[0].peer_screen = model::PeerScreen::Paused;
  calls->refresh();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::InCall);
  EXPECT_FALSE(focus) << "turned off again by the pass that turned it on";
  EXPECT_EQ(state.call_messages().rows().back().text, QStringLiteral("Показ экрана закончился"));

  // The focus the user set is left alone.
  focus = true;
  windows[0].peer_screen = model::PeerScreen::Showing;
  calls->refresh();
  windows[0].frame_width = 0;
  calls->refresh();
  EXPECT_TRUE(focus);
}

TEST_F(CallFixture, ShowingThisScreenInAHostCallHidesTheChatUntilItEnds) {
  HostView h = host_call(9);
  hosts = {h};
  calls->refresh();
  ASSERT_TRUE(state.chat_panel_open());
  hosts[0].share_state = 0;
  calls->refresh();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::Sharing);
  EXPECT_FALSE(state.chat_panel_open()) << "the chat makes room for the preview";
  EXPECT_EQ(state.call_messages().rows().back().text, QStringLiteral("Вы показываете свой экран"));
  EXPECT_EQ(state.shared_source_name(), QStringLiteral("Монитор 1"));

  calls->share().on_share_from_call();
  EXPECT_EQ(host_shares, (std::vector<bool>{false})) << "showing: the button stops it";
  hosts[0].share_state = 3;
  calls->refresh();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::InCall);
  EXPECT_TRUE(state.chat_panel_open());
  EXPECT_EQ(state.call_messages().rows().back().text, QStringLiteral("Вы закончили показ экрана"));
  calls->share().on_share_from_call();
  EXPECT_EQ(host_shares, (std::vector<bool>{false, true}));

  // Control in effect: the banner shows and "take back" reaches that session.
  hosts[0].control_in_effect = true;
  calls->refresh();
  EXPECT_TRUE(state.session_flag());
  calls->share().on_take_control();
  EXPECT_EQ(host_actions.back(), (std::pair<std::string, std::uint64_t>{"take", 9}));
}

// The chat hidden for the showing is the pass's to bring back; once the
// user opens or closes it meanwhile, what they chose stays when it ends.
TEST_F(CallFixture, AChatClosedByHandWhileThisScreenIsShownStaysClosed) {
  hosts = {host_call(9)};
  calls->refresh();
  hosts[0].share_state = 0;
  calls->refresh();
  ASSERT_FALSE(state.chat_panel_open());
  for (const bool shown : {true, false}) {
    state.set_chat_panel_open(shown);
    calls->chat().on_chat_panel_toggled(shown);
  }
  hosts[0].share_state = 3;
  calls->refresh();
  EXPECT_EQ(state.call_messages().rows().back().text, QStringLiteral("Вы закончили показ экрана"));
  EXPECT_FALSE(state.chat_panel_open()) << "closed by hand: it does not open by itself";

  // The next showing hides nothing, so its end opens nothing either.
  hosts[0].share_state = 0;
  calls->refresh();
  hosts[0].share_state = 3;
  calls->refresh();
  EXPECT_FALSE(state.chat_panel_open());
}

TEST_F(CallFixture, TheAddToCallFormGetsItsAnswerBeforeTheActionReturns) {
  // The book's device IDs, less whoever is in a call already.
  book = {{"111222333", "Анна"}, {"222333444", "Борис"}, {"10.0.0.5", "сервер"}, {"333444555", ""}};
  in_call = {"222333444"};
  hosts = {host_call(9)};
  calls->refresh();
  state.set_invite_status(QStringLiteral("старое"));
  Q_EMIT state.add_participant();
  EXPECT_EQ(state.invite_status(), QString()) << "the form opens clean";
  drain();
  std::vector<std::string> offered;
  for (const auto& r : state.invite_candidates().rows())
    offered.push_back((r.key + " " + r.id + " " + r.name).toStdString());
  // A contact is shown and called by the ID as the book holds it; one without a name by its ID.
  EXPECT_EQ(offered, (std::vector<std::string>{"111-222-333 111-222-333 Анна", "333444555 333444555 333444555"}));

  start_error = "Сеть ещё запускается — попробуйте через пару секунд.";
  Q_EMIT state.invite(QStringLiteral(" 111 222 333 "));
  EXPECT_EQ(started_calls, (std::vector<std::string>{"111 222 333"}));
  EXPECT_EQ(state.invite_status(), QString::fromStdString(start_error));
  start_error.clear();
  Q_EMIT state.invite(QStringLiteral("111222333"));
  EXPECT_EQ(state.invite_status(), QString()) << "started: the form closes";
  Q_EMIT state.invite(QStringLiteral("  "));
  EXPECT_EQ(started_calls.size(), 2u);
  EXPECT_FALSE(state.invite_status().isEmpty());
}

// "Сменить источник" in the call's controls opens the picker in its switch
// mode, for every session that shows this screen.
TEST_F(CallFixture, ChangingTheSharedSourceOpensThePicker) {
  hosts = {host_call(9)};
  calls->refresh();
  Q_EMIT state.call_control_action();
  EXPECT_EQ(pickers, (std::vector<std::pair<std::optional<std::uint64_t>, bool>>{{std::nullopt, true}}));
}

TEST_F(CallFixture, TheChatKeepsTwoThousandRowsAndItsQueuedOnes) {
  calls->start_outgoing("123456789");
  calls->chat().on_send_chat(QStringLiteral("ждёт"));
  for (int i = 0; i < 2010; ++i) calls->chat().host_chat_received("Анна", std::to_string(i));
  ASSERT_EQ(state.call_messages().size(), 2000);
  EXPECT_EQ(state.call_messages().rows().front().text, QStringLiteral("ждёт")) << "the queued line stays";
  EXPECT_EQ(state.call_messages().rows()[1].text, QStringLiteral("11"));
  EXPECT_EQ(state.call_messages().rows().back().text, QStringLiteral("2009"));
  const auto record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->chat_ids.size(), 2000u);
  EXPECT_EQ(record->chat_ids.front(), "") << "a text line has no id";
  EXPECT_EQ(record->chat_ids[1], "") << "ids move with their rows";
}

TEST_F(CallFixture, AHostCallsFileRowIsUpdatedByItsIdAndKeepsItsFirstTime) {
  calls->chat().push_host_item("f1", true, "a.txt", "1 КБ", 0, "отправка", ui::FileItemState::Running);
  EXPECT_EQ(state.call_messages().size(), 0) << "no host call: nothing";
  hosts = {host_call(9)};
  calls->refresh();
  const int base = state.call_messages().size();  // the start line
  state.set_chat_panel_open(false);
  calls->chat().push_host_item("f1", true, "«a.txt»", "1 КБ", 1, "отправлен, ждём подтверждения",
                               ui::FileItemState::Waiting);
  const QString first_time = state.call_messages().rows().back().time;
  clock.advance(std::chrono::minutes(2));
  calls->chat().push_host_item("f1", true, {}, {}, 1, "сохранён у собеседника", ui::FileItemState::Done);
  ASSERT_EQ(state.call_messages().size(), base + 1) << "one row per id";
  const auto& row = state.call_messages().rows().back();
  EXPECT_EQ(row.text, QStringLiteral("a.txt"));
  EXPECT_EQ(row.size_text, QStringLiteral("1 КБ")) << "an empty size keeps the first one";
  EXPECT_EQ(row.status_text, QStringLiteral("сохранён у собеседника"));
  EXPECT_EQ(row.time, first_time);
  EXPECT_EQ(state.call_files().rows().back(), row) << "the file list shows the same row";
  EXPECT_EQ(state.unread_chat_count(), 0) << "own rows are never unread";

  calls->chat().push_host_item(std::nullopt, false, "b.txt", "", 1, "получено · Загрузки", ui::FileItemState::Done);
  calls->chat().push_host_item(std::nullopt, false, "c.txt", "", 1, "получено · Загрузки", ui::FileItemState::Done);
  const auto record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_EQ(std::vector<std::string>(record->file_ids.end() - 2, record->file_ids.end()),
            (std::vector<std::string>{"h:r1", "h:r2"}));
  EXPECT_EQ(state.unread_chat_count(), 2);
}

TEST_F(CallFixture, RowIdsAndMergesByCallKind) {
  // Host call: file rows without an id are numbered in order, with an id merged.
  hosts = {host_call(9)};
  calls->refresh();
  calls->chat().push_host_item(std::nullopt, false, "a.txt", "", 1, "получено", ui::FileItemState::Done);
  calls->chat().push_host_item(std::nullopt, false, "b.txt", "", 1, "получено", ui::FileItemState::Done);
  calls->chat().push_host_item("f4", true, "c.txt", "2 КБ", 0, "отправка", ui::FileItemState::Running);
  calls->chat().push_host_item("f4", true, "", "", 1, "сохранён у собеседника", ui::FileItemState::Done);
  auto record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->file_ids, (std::vector<std::string>{"h:r1", "h:r2", "h:f4"}));
  EXPECT_EQ(state.call_files().rows().back().text, QStringLiteral("c.txt"));
  EXPECT_EQ(state.call_files().rows().back().status_text, QStringLiteral("сохранён у собеседника"));

  // Viewer call: the window's transfers under "v" + key; rows outside the call are not the call's.
  hosts.clear();
  calls->refresh();
  windows = {call_window(5, 2)};
  calls->refresh();
  ASSERT_EQ(calls->phase(), (Phase{PhaseKind::ViewerCall, 5}));
  calls->chat().push_file_item(6, "g1", false, "чужое.txt", "получен", 1, ui::FileItemState::Done);
  calls->chat().push_file_item(5, "f1", true, "«отчёт.pdf»", "отправка", 0.5f, ui::FileItemState::Running);
  const QString first_time = state.call_files().rows().back().time;
  clock.advance(std::chrono::minutes(3));
  calls->chat().push_file_item(5, "f1", true, "«отчёт.pdf»", "отправлен", 1, ui::FileItemState::Done);
  calls->chat().push_file_item(5, "g2", false, "фото.jpg", "получен · 1 МБ", 1, ui::FileItemState::Done);
  record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->file_ids, (std::vector<std::string>{"v5:f1", "v5:g2"})) << "a fresh call starts a fresh list";
  const auto& sent_row = state.call_files().rows().front();
  EXPECT_EQ(sent_row.text, QStringLiteral("отчёт.pdf"));
  EXPECT_EQ(sent_row.file_badge, QStringLiteral("PDF"));
  EXPECT_EQ(sent_row.status_text, QStringLiteral("отправлен"));
  EXPECT_EQ(sent_row.time, first_time) << "an update keeps the first time";
  EXPECT_EQ(sent_row.author, QStringLiteral("Вы"));
  EXPECT_EQ(state.call_files().rows().back().author, QStringLiteral("123 456 789"));
  EXPECT_EQ(record->received_files_dir, std::optional<std::string>("/home/a/Загрузки/Zavlink"));
}

TEST_F(CallFixture, ThePeersRunningTransferDoesNotNameTheFolderOfReceivedFiles) {
  windows = {call_window(5, 2)};
  calls->refresh();
  calls->chat().push_file_item(5, "g1", false, "фото.jpg", "приём", 0.3f, ui::FileItemState::Running);
  calls->chat().push_file_item(5, "f1", true, "моё.txt", "отправлен", 1, ui::FileItemState::Done);
  auto record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->received_files_dir) << "not done, or this computer's";
  calls->chat().push_file_item(5, "g1", false, "фото.jpg", "получен", 1, ui::FileItemState::Done);
  record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->received_files_dir);
}

TEST_F(CallFixture, QueuedLinesComingBackFromTheWindowAreShownOnce) {
  calls->start_outgoing("123456789");
  calls->chat().on_send_chat(QStringLiteral("раз"));
  calls->chat().on_send_chat(QStringLiteral("два"));
  // The window's echoes of the two queued lines are handed back by hand, to see the count.
  windows = {call_window(7, 2)};
  calls->refresh();
  auto record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->echo_skip, 2u);
  calls->chat().mirror_session_chat_line(7, true, "раз");
  record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->echo_skip, 1u) << "the echo is not shown";
  calls->chat().mirror_session_chat_line(7, true, "два");
  calls->chat().mirror_session_chat_line(7, false, "привет");
  window_echoes = true;
  calls->chat().on_send_chat(QStringLiteral("три"));
  std::vector<std::pair<std::string, int>> want = {
      {"Звонок начат в 22:13", 1}, {"раз", 1}, {"два", 1}, {"привет", 1}, {"три", 1}};
  EXPECT_EQ(chat(), want) << "each line once; a line typed in the call comes back through the window";
  EXPECT_EQ(state.call_messages().rows()[3].author, QStringLiteral("123 456 789"));
  EXPECT_EQ(state.call_messages().rows()[4].author, QStringLiteral("Вы"));
  calls->chat().mirror_session_chat_line(8, false, "не тот");
  EXPECT_EQ(chat().size(), want.size()) << "another window's lines stay out";
}

TEST_F(CallFixture, UnreadLinesAndTheNotificationOnce) {
  hosts = {host_call(9)};
  calls->refresh();
  struct Step {
    bool chat_open, view_visible, main_visible, mine;
    int unread;
    std::size_t notices;
  };
  const std::vector<Step> steps = {
      {true, true, true, false, 0, 0},    // open and in sight: read
      {true, true, true, true, 0, 0},     // own lines never count
      {true, false, true, false, 1, 0},   // open but out of sight: unread, the window is up
      {false, true, false, false, 2, 0},  // closed: unread; not the first one, no notification
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    state.set_chat_panel_open(s.chat_open);
    view_visible = s.view_visible;
    main_visible = s.main_visible;
    if (s.mine) {
      calls->chat().on_send_chat(QStringLiteral("моя"));
    } else {
      calls->chat().host_chat_received("Анна", "строка " + std::to_string(i));
    }
    EXPECT_EQ(state.unread_chat_count(), s.unread) << i;
    EXPECT_EQ(notices.size(), s.notices) << i;
    calls->refresh();
    EXPECT_EQ(state.unread_chat_count(), s.unread) << i << ": the pass keeps the count while out of sight";
  }
  state.set_chat_panel_open(true);
  calls->chat().on_chat_panel_toggled(true);
  main_visible = false;
  state.set_chat_panel_open(false);
  calls->chat().host_chat_received("Анна", "первая непрочитанная");
  calls->chat().host_chat_received("Анна", "вторая");
  ASSERT_EQ(notices.size(), 1u) << "only the first unread line notifies";
  EXPECT_EQ(notices[0],
            (std::pair<std::string, std::string>{"Новое сообщение в звонке", "Откройте звонок значком у часов."}));
  EXPECT_EQ(state.unread_chat_count(), 2);
}

TEST_F(CallFixture, TheStageShowsThePictureOfTheCallsSessionOnly) {
  windows = {call_window(5, 2)};
  calls->refresh();
  QImage picture(64, 36, QImage::Format_RGB32);
  picture.fill(Qt::red);
  calls->share().show_session_frame(6, picture);
  EXPECT_EQ(state.peer_frame_width(), 0) << "another window's picture";
  calls->share().show_session_frame(5, picture);
  EXPECT_EQ(state.peer_frame_width(), 64);
  EXPECT_EQ(state.peer_frame_height(), 36);
  EXPECT_EQ(state.peer_frame().pixelColor(0, 0), QColor(Qt::red));
  windows.clear();
  calls->refresh();
  EXPECT_EQ(state.peer_frame_width(), 0);
  EXPECT_TRUE(state.peer_frame().isNull()) << "the call's end lets the picture go";
  calls->share().show_session_frame(5, picture);
  EXPECT_EQ(state.peer_frame_width(), 0) << "no call: no picture";
}

// "Запросить управление" on the call view's stage reaches the session whose
// screen the stage shows: the call's own window in a viewer call, the window
// opened to see the peer's screen in a host call; with no screen shown, or
// only the added people left, nobody is asked.
TEST_F(CallFixture, TheStagesControlRequestReachesTheSessionItShows) {
  const auto asked = [&] {
    std::vector<std::uint64_t> keys;
    for (const Sent& s : sent) {
      if (s.kind == SentKind::RequestControl) keys.push_back(s.key);
    }
    return keys;
  };
  Q_EMIT state.request_control();
  EXPECT_TRUE(asked().empty()) << "no call";

  WindowView shown = call_window(4, 2);
  shown.frame_width = 1280;
  shown.frame_height = 800;
  shown.control.requestable = true;
  windows = {shown, window(9)};
  calls->refresh();
  ASSERT_EQ(state.call_phase(), ui::CallPhase::PeerSharing);
  Q_EMIT state.request_control();
  EXPECT_EQ(asked(), std::vector<std::uint64_t>{4});

  // A host call; the peer's screen in a window the call view shows.
  sent.clear();
  WindowView theirs = window(7);
  theirs.in_call_view = true;
  theirs.frame_width = 1280;
  theirs.frame_height = 800;
  windows = {theirs, window(9)};
  hosts = {host_call(1)};
  calls->refresh();
  ASSERT_EQ(calls->phase().kind, PhaseKind::HostCall);
  Q_EMIT state.request_control();
  EXPECT_EQ(asked(), std::vector<std::uint64_t>{7});

  // The peer left, an added person is still in the call: no screen, nobody asked.
  sent.clear();
  add_leg();
  windows.clear();
  hosts.clear();
  calls->refresh();
  ASSERT_EQ(calls->phase().kind, PhaseKind::AddedCall);
  Q_EMIT state.request_control();
  EXPECT_TRUE(asked().empty());
}
