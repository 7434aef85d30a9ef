// The call view's area on a real main window: what its buttons reach in
// the rest of the run.
#include "area/testing/context.hpp"
#include "ui/calls/calls_area.hpp"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "area/host_updates.hpp"
#include "area/services.hpp"
#include "zavc/calls/hub.hpp"
#include "fake_audio.hpp"
#include "model/address_book.hpp"
#include "model/call.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::calls_ui {
namespace {

// The picker as the picker's area answers it: each request as asked.
struct PickerAsked final : model::PickerRequests {
  std::vector<std::pair<std::optional<std::uint64_t>, bool>> opened;
  void open(std::optional<std::uint64_t> session, bool change) override { opened.emplace_back(session, change); }
  void open_own(std::uint64_t, const std::string&, Chosen) override {}
};

// The share toast as the picker's area answers it: how often it was closed
// whatever it showed.
struct ToastAsked final : model::ShareToastRequests {
  int closed_any = 0;
  void show(std::uint64_t, const std::string&) override {}
  void close(std::uint64_t) override {}
  void close_any() override { ++closed_any; }
};

// The host's chat window as its area answers: the files handed to it.
struct HostChatAsked final : model::HostChatRequests {
  std::vector<std::vector<std::string>> sent;
  void show() override {}
  void send_files(const std::vector<std::string>& paths) override { sent.push_back(paths); }
};

class CallsAreaTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    start_area();
  }
  // The area on the context as the test has set it up so far.
  void start_area() {
    loop_.emplace();
    auto made = ui::MainWindow::create();
    ASSERT_TRUE(made) << made.error().full();
    context_.main_window = *made;
    context_.requests.picker = picker_;
    context_.requests.share_toast = toast_;
    area_->offer(context_.requests);
    ASSERT_TRUE(area_->start(context_, hooks_));
  }
  void TearDown() override {
    area_->shutdown();
    settle();
    loop_.reset();
    UiTest::TearDown();
  }

  zavc::test::TempDir dir_;
  core::Runtime rt_{1};
  std::optional<ui::LoopScope> loop_;
  // Made with the fixture, so a test's own setup adds to it before the start.
  area::Context context_ = area::testing::make_context(dir_.path(), rt_.executor());
  area::NetworkHooks hooks_;
  std::shared_ptr<PickerAsked> picker_ = std::make_shared<PickerAsked>();
  std::shared_ptr<ToastAsked> toast_ = std::make_shared<ToastAsked>();
  std::shared_ptr<CallsArea> area_ = std::make_shared<CallsArea>();
};

// "Сменить источник" opens the host's picker in its switch mode, through
// the one way the panel and the tray open it too.
TEST_F(CallsAreaTest, ChangeSourceOpensThePickerToSwitch) {
  Q_EMIT context_.main_window->ui_state().call_control_action();
  settle();
  EXPECT_EQ(picker_->opened, (std::vector<std::pair<std::optional<std::uint64_t>, bool>>{{std::nullopt, true}}));
}

// A viewer call the call view shows; it keeps the files it is asked to send.
class FilesCall final : public model::EndOnlyCall {
 public:
  model::CallState state() const override {
    model::CallState s;
    s.id = 3;
    s.in_call_view = true;
    s.phase = model::CallPhase::Running;
    s.link = model::CallLink::Direct;
    s.files = model::Files::Available;
    s.peer_name = "Анна";
    return s;
  }
  void hang_up() override {}
  model::Handed send_files(std::vector<std::string> paths) override {
    sent.push_back(std::move(paths));
    return model::Handed::Shown;
  }
  std::vector<std::vector<std::string>> sent;
};

// Files dropped on the main window during a call reach the call, all of
// one drop together and in its order.
TEST_F(CallsAreaTest, FilesDroppedDuringACallGoToIt) {
  auto call = std::make_shared<FilesCall>();
  context_.calls->add(call);
  area_->controller()->refresh();
  ASSERT_EQ(context_.main_window->ui_state().call_phase(), ui::CallPhase::InCall);
  context_.requests.call_view->drop_files({"/tmp/b.txt", "/tmp/a.txt"});
  settle();
  EXPECT_EQ(call->sent, (std::vector<std::vector<std::string>>{{"/tmp/b.txt", "/tmp/a.txt"}}));
}

// A viewer call whose peer shows its screen in the call view, this side in
// control while `control`; it keeps the stage's input it is handed.
class ScreenCall final : public model::EndOnlyCall {
 public:
  model::CallState state() const override {
    model::CallState s;
    s.id = 4;
    s.in_call_view = true;
    s.phase = model::CallPhase::Running;
    s.link = model::CallLink::Direct;
    s.peer_name = "Анна";
    s.peer_screen = model::PeerScreen::Showing;
    s.frame_width = 640;
    s.frame_height = 360;
    s.control.granted = control;
    s.control.enabled = control;
    return s;
  }
  void hang_up() override {}
  void stage_input(const model::StageInput& in) override {
    using Kind = model::StageInput::Kind;
    if (in.kind == Kind::LetGo) {
      inputs.push_back("let go");
    } else if (in.kind == Kind::Key) {
      inputs.push_back((in.down ? "down " : "up ") + std::to_string(in.key) + (in.text.empty() ? "" : " " + in.text));
    }
  }
  // What reached the call since the last look.
  std::vector<std::string> taken() { return std::exchange(inputs, {}); }
  bool control = true;
  std::vector<std::string> inputs;
};

// The main window's keys go to the peer shown on the stage while this side
// controls it, and end up there; Escape out of full screen, the call chat's
// field and a call without control keep them here.
TEST_F(CallsAreaTest, TheStagesKeysGoToThePeerUnderControl) {
  allow_warning("does not support raise()");  // the offscreen platform
  MainWindow& main = *context_.main_window;
  UiState& state = main.ui_state();
  QQuickWindow& window = main.window();
  window.resize(1280, 800);
  window.show();
  window.requestActivate();
  main.set_current_page(Page::Home);
  auto call = std::make_shared<ScreenCall>();
  context_.calls->add(call);
  area_->controller()->refresh();
  settle();
  ASSERT_EQ(state.call_phase(), ui::CallPhase::PeerSharing);
  ASSERT_TRUE(state.controlling_peer());
  ASSERT_TRUE(state.stage_flag()) << "the peer's screen takes the stage's focus";
  const auto key = [&](QEvent::Type type, quint32 code, const QString& text = {}) {
    QKeyEvent ev(type, Qt::Key_unknown, Qt::NoModifier, code, 0, 0, text);
    QCoreApplication::sendEvent(&window, &ev);
    settle();
  };
  const auto refocus_stage = [&] {
    main.set_call_screen_focus(false);
    settle();
    main.set_call_screen_focus(true);
    settle();
  };
  using Steps = std::vector<std::string>;

  key(QEvent::KeyPress, 38, QStringLiteral("a"));
  key(QEvent::KeyRelease, 38, QStringLiteral("a"));
  EXPECT_EQ(call->taken(), (Steps{"down 38 a", "up 38 a"}));
  QTest::keyClick(&window, Qt::Key_Escape);
  settle();
  EXPECT_EQ(call->taken(), (Steps{"down 0 \x1b", "up 0 \x1b"})) << "Escape is the peer's out of full screen";

  state.set_full_screen(true);
  settle();
  refocus_stage();
  QTest::keyClick(&window, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(state.full_screen());
  EXPECT_EQ(call->taken(), Steps{}) << "Escape leaves full screen here";

  QQuickItem* field = child(window.contentItem(), QStringLiteral("chat_panel"));
  field = field ? child(field, QStringLiteral("input")) : nullptr;
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  settle();
  EXPECT_FALSE(state.stage_flag());
  key(QEvent::KeyPress, 38, QStringLiteral("a"));
  key(QEvent::KeyRelease, 38, QStringLiteral("a"));
  EXPECT_EQ(call->taken(), Steps{}) << "the chat's field keeps its keys";
  EXPECT_EQ(state.chat_draft(), QStringLiteral("a"));

  // A key held when the stage loses the keyboard goes up on the peer.
  refocus_stage();
  key(QEvent::KeyPress, 37);
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(&window, &out);
  settle();
  EXPECT_EQ(call->taken(), (Steps{"down 37", "let go"}));

  QFocusEvent in(QEvent::FocusIn);
  QCoreApplication::sendEvent(&window, &in);
  refocus_stage();
  key(QEvent::KeyPress, 37);
  call->control = false;
  area_->controller()->refresh();
  settle();
  EXPECT_FALSE(state.controlling_peer());
  key(QEvent::KeyPress, 38, QStringLiteral("a"));
  EXPECT_EQ(call->taken(), (Steps{"down 37", "let go"})) << "no key goes without control";
}

// The connect card's call attempt shows in the call view until it is
// dropped without a session.
TEST_F(CallsAreaTest, TheConnectCardsCallAttemptShowsUntilItIsDropped) {
  const ui::UiState& state = context_.main_window->ui_state();
  ASSERT_EQ(state.call_phase(), ui::CallPhase::None);
  context_.requests.call_view->call_placed("482 913 053");
  settle();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::Calling);
  context_.requests.call_view->call_dropped();
  settle();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::None);
}

// The tray, a call's session window or an answered call bring the call view
// back: the main window shows it, and the share toast about a call goes.
TEST_F(CallsAreaTest, TheCallViewComesBackAndTheShareToastGoes) {
  allow_warning("does not support raise()");  // the offscreen platform
  MainWindow& main = *context_.main_window;
  main.set_current_page(Page::Settings);
  context_.requests.call_view->bring_back();
  settle();
  EXPECT_EQ(main.current_page(), Page::Home);
  EXPECT_EQ(toast_->closed_any, 1);
  area_->shutdown();
  context_.requests.call_view->bring_back();
  EXPECT_EQ(toast_->closed_any, 1) << "nobody answers once the area has ended";
}

// The area that adds people to calls, as the add-to-call form reaches it:
// "Звоним …" at once, the answer later through the same notice.
struct ParticipantsAsked final : model::ParticipantRequests {
  std::string call(const std::string& target, std::function<void(std::string)> notice) override {
    notice("Звоним " + target + "…");
    later = std::move(notice);
    return {};
  }
  std::function<void(std::string)> later;
};

// The call's status as the main window draws it.
class CallStatusTest : public CallsAreaTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    context_.requests.participants = participants_;
    start_area();
  }
  // The text of a part of the call view, empty when it is not drawn.
  QString drawn(const char* part, const char* name) {
    auto* in = context_.main_window->window().findChild<QQuickItem*>(QString::fromUtf8(part));
    auto* line = in ? in->findChild<QQuickItem*>(QString::fromUtf8(name)) : nullptr;
    return line && line->isVisible() ? line->property("text").toString() : QString();
  }
  std::shared_ptr<ParticipantsAsked> participants_ = std::make_shared<ParticipantsAsked>();
};

// While a call rings, its status stands under the name; in a call, the
// statuses of adding someone stand on the call's notice line once the
// add-to-call form has closed, and go when their time is up.
TEST_F(CallStatusTest, TheRingingLineAndTheStatusOfAddingSomeoneAreDrawn) {
  context_.requests.call_view->call_placed("482 913 053");
  settle();
  EXPECT_EQ(drawn("status_panel", "status_line"), QStringLiteral("Звоним 482 913 053…"));
  context_.requests.call_view->call_dropped();
  settle();

  auto call = std::make_shared<FilesCall>();
  context_.calls->add(call);
  area_->controller()->refresh();
  settle();
  UiState& state = context_.main_window->ui_state();
  ASSERT_EQ(state.call_phase(), ui::CallPhase::InCall);
  EXPECT_EQ(drawn("status_panel", "notice"), QString());
  Q_EMIT state.invite(QStringLiteral("555 000 111"));
  settle();
  EXPECT_EQ(drawn("status_panel", "notice"), QStringLiteral("Звоним 555 000 111…"));
  ASSERT_TRUE(participants_->later);
  participants_->later("555 000 111: не ответили");
  settle();
  EXPECT_EQ(drawn("status_panel", "notice"), QStringLiteral("555 000 111: не ответили"));
}

// The host's call hands its files to the host's chat window, which sends
// them and shows their rows; without that window they are refused.
TEST(HostCallsTest, FilesOfTheHostsCallGoOutInItsChatWindow) {
  auto registry = std::make_shared<model::CallRegistry>();
  auto chat = std::make_shared<HostChatAsked>();
  host::HostSessionInfo info;
  info.session_id = 7;
  info.call_only = true;
  HostCalls calls({}, registry, nullptr, chat);
  calls.follow({info});
  auto call = registry->find(model::CallSide::Host, 7);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->send_files({"/tmp/b.txt", "/tmp/a.txt"}), model::Handed::Shown);
  EXPECT_EQ(chat->sent, (std::vector<std::vector<std::string>>{{"/tmp/b.txt", "/tmp/a.txt"}}));
  chat.reset();
  EXPECT_EQ(call->send_files({"/tmp/c.txt"}), model::Handed::Refused);
}

// A host call leaves the registry once its session is gone from the list and
// its end was heard, in either order; its readers hear how it ended first.
TEST(HostCallsTest, ACallEndsAsItsSessionDidWhicheverNewsComesFirst) {
  struct Case {
    bool end_first;
    bool lost;
  } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.end_first ? "end first" : "list first") + (c.lost ? ", lost" : ", left"));
    auto registry = std::make_shared<model::CallRegistry>();
    std::vector<std::string> heard;
    QObject::connect(registry.get(), &model::CallRegistry::call_ended, registry.get(),
                     [&](model::CallSide, quint64 id, model::CallEnd how) {
                       heard.push_back(std::to_string(id) + (how == model::CallEnd::Lost ? " lost" : " left"));
                     });
    QObject::connect(registry.get(), &model::CallRegistry::changed, registry.get(), [&] {
      if (!registry->find(model::CallSide::Host, 7) && std::ranges::count(heard, "gone") == 0) heard.push_back("gone");
    });
    host::HostSessionInfo seven, eight;
    seven.session_id = 7;
    seven.call_only = true;
    eight.session_id = 8;
    HostCalls calls({}, registry, nullptr, {});
    calls.follow({seven, eight});
    host::event::SessionEnded end;
    end.session_id = 7;
    end.lost = c.lost;
    if (c.end_first) {
      calls.ended(end);
      EXPECT_TRUE(registry->find(model::CallSide::Host, 7)) << "still listed";
      calls.follow({eight});
    } else {
      calls.follow({eight});
      EXPECT_TRUE(registry->find(model::CallSide::Host, 7)) << "its end not heard yet";
      calls.ended(end);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{c.lost ? "7 lost" : "7 left", "gone"}));
    EXPECT_TRUE(registry->find(model::CallSide::Host, 8));
  }
}

// "Добавить в звонок" offers the book's people but those in the call now:
// a leg's peer (the ID as the book holds it, hyphens or not) and whoever a
// peer reported.
class InviteListTest : public CallsAreaTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(messenger::lists::save_book(
        dir_.path(),
        {{"482913053", "Анна"}, {"300 000 003", "Борис"}, {"555-000-005", "Вера"}, {"777 000 007", "Гена"}}));
    context_.book = model::AddressBook::on_pool(dir_.path(), rt_.executor());
    ASSERT_TRUE(context_.book->flush());
    context_.services = area::desktop_services(rt_.executor());
    context_.viewer_hub = viewer_.hub;
    context_.host_hub = host_.hub;
    start_area();
  }
  zavc::calls::testing::Rig viewer_, host_;
};

TEST_F(InviteListTest, LeavesOutThoseInTheCall) {
  auto anna = zavc::calls::add_link(viewer_.hub, zavc::calls::testing::leg_spec("482-913-053", "Анна", false));
  ASSERT_TRUE(anna);
  zavc::calls::set_link_participants(*anna, {{"300-000-003", "Борис"}});
  auto guest = zavc::calls::add_link(host_.hub, zavc::calls::testing::leg_spec("555-000-005", "Вера", true));
  ASSERT_TRUE(guest);
  UiState& state = context_.main_window->ui_state();
  Q_EMIT state.add_participant();
  std::vector<QString> offered;
  ASSERT_TRUE(zavc::test::wait_until([&] {
    settle();
    offered.clear();
    for (const auto& r : state.invite_candidates().rows()) offered.push_back(r.name);
    return !offered.empty();
  }));
  EXPECT_EQ(offered, std::vector<QString>{QStringLiteral("Гена")});
  zavc::calls::remove_link(*anna, zavc::calls::LegEnd::EndedHere);
  zavc::calls::remove_link(*guest, zavc::calls::LegEnd::EndedHere);
}

}  // namespace
}  // namespace zavc::ui::calls_ui
