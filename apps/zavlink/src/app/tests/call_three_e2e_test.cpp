// A call of three on three programs: A (this process, on a desktop without
// a tray) calls B, then adds C to the call; B and C are windowed programs of
// their own on private X displays, whose owners allow A with the mouse. B
// hangs up with the mouse: the call goes on between A and C, in A's call
// view. A's window is closed mid-call: it is minimised, the call goes on,
// and a click on the call overlay brings the call view back. C, whom A's
// book does not name, is named by its ID once in A's lists.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>

#include <filesystem>
#include <regex>
#include <thread>

#include "app/areas.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/hub.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "ui/session_window/tests/x_displays.hpp"
#include "ui/calls/logic.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/call_overlay.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
namespace xd = ui::session_window::testing;
using console::testing::PtyProcess;
using namespace std::chrono_literals;
using window_test::pump_until;

// The call view's "Завершить": the red button at the end of its bottom bar.
constexpr unsigned k_danger = 0xC62F2F;

// A windowed program of its own on its own display.
struct Peer {
  Peer(const fs::path& root, const char* name) : home(root / name), computer(name) {}
  fs::path home;
  std::string computer;
  xd::Xvfb x{1280, 800};
  std::unique_ptr<PtyProcess> process;
  std::string id;
  fs::path log() const { return e2e::data_of(home) / "zavlink.log"; }
  std::string log_text() const { return core::read_file(log()).value_or(""); }
  // The log's length now: what it writes later starts there.
  std::size_t size() const { return log_text().size(); }
  QImage screen() const { return xd::grab_screen(x.name()); }
};

class CallThree : public e2e::EndToEnd {
 protected:
  void start_gui() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::test::ensure_gui();
  }
  void SetUp() override {
    e2e::EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(b_.x.name().empty());
    ASSERT_FALSE(c_.x.name().empty());
    log::install(a_log_, *log::Filter::parse("info"));
  }

  // The peer's program until the service gave it its ID.
  void start(Peer& p) {
    fs::create_directories(e2e::data_of(p.home));
    auto env = program_env(p.home, p.computer, p.x.name());
    env["ZAVC_TEST_TONES"] = "1";
    p.process = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, env);
    ASSERT_TRUE(p.process->started());
    auto id = console::testing::wait_for_server_id(p.log(), 150s);
    ASSERT_TRUE(id) << p.computer << " did not reach the service:\n" << p.process->output() << p.log_text();
    p.id = *id;
  }

  // A person's "Ответить" in the peer's request window for the call, while
  // it shows; false while there is none.
  bool allow(Peer& p) {
    auto question = xd::find_window(p.x.name(), "^Zavlink — звонок$");
    if (!question) return false;
    test::xdotool(p.x.name(), "windowraise " + std::to_string(question->id));
    test::xdotool(p.x.name(), "mousemove --sync --window " + std::to_string(question->id) + " " +
                                  std::to_string(question->rect.width() / 2) + " " +
                                  std::to_string(question->rect.height() - 104) + " click 1");
    return true;
  }

  // The red "Завершить" of the peer's call view, while it shows one.
  std::optional<QPoint> end_button(Peer& p) {
    auto main = xd::find_window(p.x.name(), "^Zavlink$");
    if (!main) return std::nullopt;
    QRect bar = main->rect;
    bar.setTop(bar.bottom() - 160);
    const xd::ColourArea red = xd::find_colour(p.screen(), k_danger, 1, bar);
    if (red.count < 100) return std::nullopt;
    return red.box.center();
  }

  // A person's click on the peer's "Завершить".
  bool hang_up(Peer& p) {
    auto main = xd::find_window(p.x.name(), "^Zavlink$");
    const auto red = end_button(p);
    if (!main || !red) return false;
    test::xdotool(p.x.name(), "windowfocus --sync " + std::to_string(main->id));
    test::xdotool(p.x.name(), "mousemove " + std::to_string(red->x()) + " " + std::to_string(red->y()) + " click 1");
    return true;
  }

  // The connect card of the peer's home page, as its screen shows it; null
  // while its main window is not there.
  QImage connect_card(Peer& p) {
    auto main = xd::find_window(p.x.name(), "^Zavlink$");
    if (!main || main->rect.width() < 900) return {};
    const QRect card(main->rect.right() - 472, main->rect.top() + 131, 424, 509);
    return p.screen().copy(card);
  }

  // The connect field's empty look ("000 000 000" greyed) of `before` is
  // somewhere in `card`: the field holds nothing typed or put there. (The
  // card's rows may sit a little higher or lower than before.)
  static bool shows_empty_field(const QImage& card, const QImage& before) {
    if (card.isNull() || before.isNull()) return false;
    const QRect field(30, 110, 240, 45);
    const QImage empty = before.copy(field);
    for (int dy = -40; dy <= 40; ++dy) {
      if (card.copy(field.translated(0, dy)) == empty) return true;
    }
    return false;
  }

  std::string a_log() const { return core::read_file(a_log_).value_or(""); }
  std::string logs() const { return "\n--- A\n" + a_log() + "\n--- B\n" + b_.log_text() + "\n--- C\n" + c_.log_text(); }

  fs::path a_home_ = dir_.path() / "anna";
  fs::path a_log_ = dir_.path() / "anna.log";
  Peer b_{dir_.path(), "boris"};
  Peer c_{dir_.path(), "vera"};
};

TEST_F(CallThree, WhenBHangsUpTheCallGoesOnBetweenAAndC) {
  start(b_);
  if (HasFatalFailure()) return;
  start(c_);
  if (HasFatalFailure()) return;
  // C's connect card before anyone called it, once its page has settled
  // (the same picture half a second apart).
  QImage c_card_before;
  ASSERT_TRUE(pump_until(
      [&] {
        const QImage first = connect_card(c_);
        std::this_thread::sleep_for(500ms);
        c_card_before = connect_card(c_);
        return !first.isNull() && first == c_card_before;
      },
      60s))
      << c_.log_text();
  ui::test::save_shot(QStringLiteral("call-three-c-card-before"), c_card_before);

  window_test::use_program_home(a_home_, "anna", *server_);
  core::TestHooks hooks = core::TestHooks::from_env();
  hooks.test_tones = true;
  hooks.test_call = b_.id;
  std::unique_ptr<GuiApp> app;
  {
    ui::LoopScope loop;
    ASSERT_EQ(window_test::start_program(app, {}, hooks), "");
    ui::MainWindow& w = app->window();
    ui::UiState& call = w.ui_state();
    // Every text A's main window showed, however briefly.
    std::vector<std::string> flashes;
    QObject::connect(&w, &ui::MainWindow::flash_text_changed, &w,
                     [&] { flashes.push_back(w.flash_text().toStdString()); });
    // A calls B, B's owner allows it.
    ASSERT_TRUE(pump_until(
        [&] {
          allow(b_);
          return call.call_phase() == ui::CallPhase::InCall && call.link_status() == "Связь установлена";
        },
        120s))
        << logs();

    // A adds C from the call, C's owner allows it; A's hub carries both.
    model::CallRegistry& registry = *app->context().calls;
    std::vector<std::string> notices;
    ASSERT_EQ(app->context().requests.participants->call(c_.id, [&](std::string n) { notices.push_back(n); }), "");
    const auto a_links = [&] { return calls::links(*app->context().viewer_hub); };
    const auto leg = [&]() -> std::optional<model::CallState> {
      for (const auto& s : registry.states()) {
        if (s.side == model::CallSide::Leg) return s;
      }
      return std::nullopt;
    };
    ASSERT_TRUE(pump_until(
        [&] {
          allow(c_);
          return a_links().size() == 2 && leg() && leg()->phase == model::CallPhase::Running;
        },
        120s))
        << logs();
    ASSERT_TRUE(pump_until([&] { return c_.log_text().find("звонок начался") != std::string::npos; }, 30s));
    // C, whom A's book does not name, is named in A's call list by its ID
    // once, with spaces.
    const QString c_shown = QString::fromStdString(zavc::account::forms::ids_with_spaces(c_.id));
    const auto c_in = [&](const auto& rows) -> std::optional<QString> {
      for (const auto& r : rows) {
        if (r.label == c_shown) return r.name;
      }
      return std::nullopt;
    };
    EXPECT_TRUE(pump_until([&] { return c_in(call.participants().rows()).has_value(); }, 20s));
    EXPECT_EQ(c_in(call.participants().rows()), QString()) << "C's row says its ID a second time";

    // B hangs up. A's call view had B in it; A and C go on talking.
    const std::string b_name = call.peer_name().toStdString();
    const std::string c_name = zavc::account::forms::ids_with_spaces(c_.id);
    const std::size_t c_from = c_.size();
    const int seconds_with_b = call.call_seconds();
    ASSERT_TRUE(pump_until([&] { return hang_up(b_); }, 60s)) << logs();
    EXPECT_TRUE(pump_until(
        [&] { return b_.log_text().find("входящий звонок завершён в главном окне") != std::string::npos; }, 30s))
        << logs();
    const auto viewer_call = [&] {
      return std::ranges::any_of(registry.states(), [](const model::CallState& s) {
        return s.side == model::CallSide::Viewer && s.under_way();
      });
    };
    EXPECT_TRUE(pump_until([&] { return !viewer_call(); }, 60s)) << logs();
    // The call view stays with the call; the main window says who left and
    // with whom the call goes on.
    const std::string goes_on = ui::calls_ui::left_call_text(b_name, {c_name});
    EXPECT_TRUE(pump_until([&] { return std::ranges::count(flashes, goes_on) == 1; }, 10s))
        << goes_on << "\n"
        << ::testing::PrintToString(flashes);
    ui::test::save_shot(QStringLiteral("call-three-a-b-left"), w.window().grabWindow());
    // Seconds later the call with C is still there, C's voice still heard.
    pump_until([] { return false; }, 5s);
    ASSERT_EQ(a_links().size(), 1u) << logs();
    EXPECT_EQ(a_links().front()->peer().id, c_.id);
    EXPECT_TRUE(pump_until([&] { return a_links().size() == 1 && a_links().front()->level.load() > 0.01f; }, 20s))
        << logs();
    ASSERT_TRUE(leg());
    EXPECT_EQ(leg()->phase, model::CallPhase::Running);
    const std::string c_after = c_.log_text().substr(c_from);
    EXPECT_EQ(c_after.find("звонок завершён"), std::string::npos) << c_after;
    EXPECT_EQ(c_after.find("нет звонка"), std::string::npos) << c_after;
    EXPECT_EQ(
        std::ranges::count_if(flashes, [](const std::string& f) { return f.find("завершён") != std::string::npos; }), 0)
        << ::testing::PrintToString(flashes);
    // A's call view: C in its header, its clock running, the microphone
    // switch and "Завершить" there; the microphone switch mutes A's call.
    EXPECT_EQ(call.call_phase(), ui::CallPhase::InCall);
    EXPECT_EQ(call.peer_name().toStdString(), c_name);
    EXPECT_EQ(call.link_status(), QStringLiteral("Связь установлена"));
    QQuickItem* root = w.window().contentItem();
    QQuickItem* view = window_test::shown_item(root, "call_view_part", 10s);
    ASSERT_TRUE(view) << "A's main window shows no call view";
    // The bar's microphone: its labelled button, or the left half of the
    // split one of a narrow window.
    QQuickItem* mic = window_test::shown_item(view, "mic_button", 1s);
    if (QQuickItem* split = mic ? nullptr : window_test::shown_item(view, "mic_split", 5s))
      mic = window_test::shown_item(split, "left_area", 1s);
    EXPECT_TRUE(window_test::shown_item(view, "end_button", 5s));
    EXPECT_TRUE(window_test::shown_item(view, "timer", 5s));
    // The call's clock runs on from where it stood with B.
    const int seconds = call.call_seconds();
    EXPECT_GT(seconds, seconds_with_b) << seconds_with_b;
    EXPECT_TRUE(pump_until([&] { return call.call_seconds() >= seconds + 2; }, 10s));
    ASSERT_TRUE(mic);
    const auto& hub = *app->context().viewer_hub;
    window_test::click_item(w.window(), mic);
    EXPECT_TRUE(pump_until([&] { return !hub.mic_enabled.load() && !call.mic_on(); }, 5s));
    window_test::click_item(w.window(), mic);
    EXPECT_TRUE(pump_until([&] { return hub.mic_enabled.load() && call.mic_on(); }, 5s));
    ui::test::save_shot(QStringLiteral("call-three-a-goes-on"), w.window().grabWindow());
    ui::test::save_shot(QStringLiteral("call-three-b-left"), b_.screen());
    ui::test::save_shot(QStringLiteral("call-three-c-goes-on"), c_.screen());

    // A's window is closed mid-call: without a tray to come back from, it
    // is minimised and the program and the call go on; the call overlay
    // says so and leads back to the call.
    const std::size_t c_close_from = c_.size();
    const std::size_t a_close_from = a_log().size();
    w.window().close();
    pump_until([] { return false; }, 5s);
    const std::string a_closed = a_log().substr(a_close_from);
    EXPECT_NE(a_closed.find("окно свёрнуто, звонок продолжается"), std::string::npos) << a_closed;
    EXPECT_EQ(a_closed.find("выхожу"), std::string::npos) << a_closed;
    EXPECT_TRUE(w.window().isVisible());
    EXPECT_TRUE(w.window().windowStates() & Qt::WindowMinimized);
    EXPECT_EQ(call.call_phase(), ui::CallPhase::InCall);
    ASSERT_EQ(a_links().size(), 1u) << logs();
    EXPECT_TRUE(pump_until([&] { return a_links().size() == 1 && a_links().front()->level.load() > 0.01f; }, 20s));
    EXPECT_EQ(c_.log_text().substr(c_close_from).find("звонок завершён"), std::string::npos);
    EXPECT_TRUE(end_button(c_)) << "C's call view went";
    QQuickWindow* overlay = nullptr;
    ASSERT_TRUE(pump_until(
        [&] {
          for (QWindow* top : QGuiApplication::topLevelWindows()) {
            auto* qw = qobject_cast<QQuickWindow*>(top);
            if (qw && qw->isVisible() && qw->property("overlay").value<QObject*>()) overlay = qw;
          }
          return overlay != nullptr;
        },
        10s))
        << a_log().substr(a_close_from);
    auto* notice = qobject_cast<ui::CallOverlayFacade*>(overlay->property("overlay").value<QObject*>());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(pump_until([&] { return notice->back_notice(); }, 5s));
    EXPECT_EQ(c_in(notice->rows().rows()), QString()) << "the overlay names C by its ID once";
    ui::test::save_shot(QStringLiteral("call-three-a-overlay"), overlay->grabWindow());
    // A click on the overlay: the call view is back.
    QQuickItem* back = window_test::shown_item(overlay->contentItem(), QStringLiteral("back_area"), 5s);
    ASSERT_TRUE(back);
    window_test::click_item(*overlay, back);
    EXPECT_TRUE(pump_until(
        [&] {
          return w.window().isVisible() && !(w.window().windowStates() & Qt::WindowMinimized) &&
                 w.current_page() == ui::Page::Home && window_test::shown_item(root, "call_view_part", 100ms);
        },
        10s))
        << a_log().substr(a_close_from);

    // A ends C's call from the tray: C is told who left, and its connect
    // card holds nothing of B's (or anyone's).
    const std::size_t c_end_from = c_.size();
    EXPECT_TRUE(registry.hang_up(model::CallSide::Leg, leg()->id));
    EXPECT_TRUE(pump_until([&] { return !leg() && a_links().empty(); }, 60s)) << logs();
    const std::regex told("звонок завершён собеседником peer=anna");
    EXPECT_TRUE(pump_until([&] { return std::regex_search(c_.log_text().substr(c_end_from), told); }, 60s))
        << c_.log_text().substr(c_end_from);
    // Its call view goes, and its main window says who left.
    EXPECT_TRUE(pump_until([&] { return !end_button(c_); }, 30s));
    ui::test::save_shot(QStringLiteral("call-three-c-ended"), c_.screen());
    // The notice goes after a few seconds; the card is as it was before.
    EXPECT_TRUE(pump_until([&] { return shows_empty_field(connect_card(c_), c_card_before); }, 30s));
    ui::test::save_shot(QStringLiteral("call-three-c-card"), connect_card(c_));
    // Ended here: A's main window names nobody for it.
    EXPECT_EQ(std::ranges::count_if(
                  flashes, [&](const std::string& f) { return f.find(c_name) != std::string::npos && f != goes_on; }),
              0)
        << ::testing::PrintToString(flashes);

    b_.process->signal(SIGTERM);
    c_.process->signal(SIGTERM);
    EXPECT_EQ(b_.process->wait_exit(20s), 0);
    EXPECT_EQ(c_.process->wait_exit(20s), 0);
    // Their ends, after sessions and calls, drop nothing their windows were
    // still to show.
    for (const Peer* p : {&b_, &c_}) {
      const std::string log = p->log_text();
      EXPECT_EQ(log.find("задание отброшено"), std::string::npos) << p->computer << "\n" << log;
    }
    window_test::drop_program(app);
  }
}

}  // namespace
}  // namespace zavc::gui
