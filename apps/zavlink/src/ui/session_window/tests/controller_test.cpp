// The session window controller over a fake session: the bytes each action
// queues for the host, frames coalesced on the UI thread, host events,
// statistics, keys, closing, the background and reopening.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDropEvent>
#include <QFocusEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "area/testing/context.hpp"
#include "model/settings_model.hpp"
#include "zavc/files/host_send.hpp"
#include "settings/settings.hpp"
#include "settings/writer.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "model/session_registry.hpp"
#include "ui/session_window/session_windows.hpp"
#include "ui/session_window/testing/fake_ports.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"
#include "zavc/wire/viewer_msg.hpp"

using namespace zavc;
using namespace zavc::ui::session_window;
using zavc::ui::SessionWindowFacade;
using namespace zavc::ui::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

viewer::DecodedFrame solid(std::size_t w, std::size_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  viewer::DecodedFrame f;
  f.width = w;
  f.height = h;
  f.rgb32.assign(w * h, 0xff000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
  return f;
}

class SessionControllerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loop_ = std::make_unique<ui::LoopScope>();
    auto fake = ui::session_window::testing::fake_session_ports();
    ports_ = std::move(fake.ports);
    rx_ = std::move(fake.sent);
    conn_ = fake.connection;
    conn_->on_end = [link = ports_.link] { link.push(wire::vm::ReleaseKeys{}); };
    reg().shared().services = services_;
  }
  void TearDown() override {
    reg().close_all_windows();
    reg().shared().hooks = {};
    settle();
    loop_.reset();
    UiTest::TearDown();
  }

  SessionWindows& reg() { return *windows_; }

  std::uint64_t open(SessionWindowRequest req = {}) {
    if (req.peer_name.empty()) req.peer_name = "123-456-789";
    slot_ = std::make_shared<viewer::PictureSlot<QImage>>();
    auto key = reg().open_with_ports(req, ports_, slot_, [this](std::optional<std::string> reason, auto) {
      closed_.push_back(reason.value_or("-"));
    });
    EXPECT_TRUE(key);
    settle();
    return key ? *key : 0;
  }

  // Everything queued since the last call, each message encoded.
  std::vector<Bytes> sent() {
    std::vector<wire::ViewerMsg> msgs;
    rx_.take_ready(msgs);
    std::vector<Bytes> out;
    for (const auto& m : msgs) {
      Bytes b;
      EXPECT_TRUE(encode_viewer_msg(m, b));
      out.push_back(b);
    }
    return out;
  }

  std::unique_ptr<ui::LoopScope> loop_;
  // The run owns its list of windows; here the test does.
  std::shared_ptr<SessionWindows> windows_ = SessionWindows::create();
  viewer::MsgQueue::Receiver rx_;
  SessionPorts ports_;
  std::shared_ptr<viewer::PictureSlot<QImage>> slot_;
  std::shared_ptr<ui::session_window::testing::FakeConnection> conn_;
  p2p::PathStats& path_() { return conn_->path_stats; }
  int ends_() const { return conn_->ends; }
  std::shared_ptr<ui::session_window::testing::FakeServices> services_ =
      std::make_shared<ui::session_window::testing::FakeServices>();
  std::vector<std::string> closed_;
};

}  // namespace

TEST_F(SessionControllerTest, ActionsQueueTheirExactMessages) {
  SessionWindowRequest req;
  req.control_right = true;
  req.verification_code = "12 34 56";
  const auto key = open(req);
  SessionWindowFacade& w = *reg().facade(key);
  EXPECT_EQ(w.peer_name(), "123 456 789");
  EXPECT_EQ(w.verification_code(), "12 34 56");
  EXPECT_TRUE(ports_.input_gate->load());
  sent();

  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<Bytes> bytes;
  };
  const Step steps[] = {
      {"first move to the far corner", [&] { Q_EMIT w.pointer_moved(1.0, 1.0); }, {{1, 0xFF, 0xFF, 0xFF, 0xFF}}},
      {"same position", [&] { Q_EMIT w.pointer_moved(1.0, 1.0); }, {}},
      {"middle", [&] { Q_EMIT w.pointer_moved(0.5, 0.0); }, {{1, 0x80, 0x00, 0x00, 0x00}}},
      {"right press goes out as wire 3", [&] { Q_EMIT w.mouse_button(2, true); }, {{2, 3, 1}}},
      {"cancel releases it", [&] { Q_EMIT w.mouse_button(0, false); }, {{2, 3, 0}}},
      {"wheel half a step", [&] { Q_EMIT w.wheel_scrolled(0, 30); }, {}},
      {"wheel the other half", [&] { Q_EMIT w.wheel_scrolled(0, 30); }, {{3, 0, 0, 0, 1}}},
      {"wheel far up", [&] { Q_EMIT w.wheel_scrolled(-6000, 0); }, {{3, 0xFF, 0xCE, 0, 0}}},
      {"control off", [&] { Q_EMIT w.control_toggled(false); }, {{5}}},
      {"control on", [&] { Q_EMIT w.control_toggled(true); }, {}},
      {"hide their screen", [&] { Q_EMIT w.watch_their_screen_toggled(false); }, {{5}, {19, 0}}},
      {"show it", [&] { Q_EMIT w.watch_their_screen_toggled(true); }, {{19, 1}}},
      {"monitor 1", [&] { Q_EMIT w.choose_monitor(1); }, {{7, 1}}},
      {"monitor 300", [&] { Q_EMIT w.choose_monitor(300); }, {}},
      {"quality 2", [&] { Q_EMIT w.choose_quality(2); }, {{8, 2}}},
      {"quality 300", [&] { Q_EMIT w.choose_quality(300); }, {}},
      {"frame rate 300 as 0", [&] { Q_EMIT w.choose_frame_rate(300); }, {{18, 0}}},
      {"frame rate 60", [&] { Q_EMIT w.choose_frame_rate(60); }, {{18, 60}}},
      {"request control", [&] { Q_EMIT w.request_control(); }, {{23}}},
      {"administrator mode", [&] { Q_EMIT w.request_admin_mode(); }, {{24}}},
      {"leave it", [&] { Q_EMIT w.exit_admin_mode(); }, {{25}}},
      {"Ctrl+Alt+Del", [&] { Q_EMIT w.send_ctrl_alt_del(); }, {{26}}},
      {"extend", [&] { Q_EMIT w.extend_session(); }, {{28}}},
      {"key", [&] { reg().find(key)->input().apply_key(0xA2, true); }, {{4, 0x00, 0xA2, 1}}},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(sent(), s.bytes) << s.name;
  }
  EXPECT_EQ(w.control_request_state(), 1);
  EXPECT_EQ(w.admin_mode_state(), 1);
  EXPECT_EQ(w.selected_monitor(), 1);

  // Control switched off in the window (its button writes the switch, then
  // tells): no moves, no scroll, no keys, no presses.
  w.set_control_enabled(false);
  Q_EMIT w.control_toggled(false);
  EXPECT_EQ(sent(), std::vector<Bytes>{{5}});
  Q_EMIT w.pointer_moved(0.1, 0.1);
  Q_EMIT w.wheel_scrolled(0, 600);
  Q_EMIT w.mouse_button(1, true);
  reg().find(key)->input().apply_key(0x41, true);
  EXPECT_EQ(sent(), std::vector<Bytes>{});
}

// The connect card hands its sessions to the area through the request the
// area offers: answered while it runs, refused before and after.
TEST_F(SessionControllerTest, TheConnectCardsSessionsOpenWhileTheAreaRuns) {
  test::TempDir dir;
  core::Runtime pool{1};
  area::Context context = area::testing::make_context(dir.path(), pool.executor());
  reg().offer(context.requests);
  ASSERT_TRUE(context.requests.session_windows);
  model::SessionWindowRequests& windows = *context.requests.session_windows;
  const auto error = [](const Result<std::uint64_t>& r) { return r ? std::string() : r.error().full(); };
  EXPECT_EQ(error(windows.open({})), "окна сеансов закрыты");
  area::NetworkHooks hooks;
  ASSERT_TRUE(reg().start(context, hooks));
  EXPECT_EQ(error(windows.open({})), "сеанса нет");
  reg().shutdown();
  EXPECT_EQ(error(windows.open({})), "окна сеансов закрыты");
}

TEST_F(SessionControllerTest, TheBookNamesThePeerInTheWindowAndItsCall) {
  test::TempDir dir;
  core::Runtime pool{1};
  auto book = model::AddressBook::on_pool(dir.path(), pool.executor());
  const std::string known = sign::device_id::fmt(12345678u * 10 + sign::device_id::damm_digit(12345678));
  const std::string stranger = sign::device_id::fmt(87654321u * 10 + sign::device_id::damm_digit(87654321));
  book->upsert(known, "Анна Петрова", 1);
  ASSERT_TRUE(book->flush());
  reg().shared().book = book;

  struct Case {
    const char* what;
    std::string peer_name, id_text;
    QString shown;
    QString title;  // after "Zavlink — "
  };
  const auto spaced = [](std::string id) {
    std::replace(id.begin(), id.end(), '-', ' ');
    return QString::fromStdString(id);
  };
  // The title names the peer as Home does: the book's name and the ID, with spaces.
  const QString anna = QStringLiteral("Анна Петрова · ") + spaced(known);
  const Case cases[] = {
      {"a contact opened by ID", known, known, QStringLiteral("Анна Петрова"), anna},
      {"a contact whose host sent its computer name", "vm", known, QStringLiteral("Анна Петрова"), anna},
      {"the ID alone", known, "", QStringLiteral("Анна Петрова"), anna},
      {"someone the book does not know", stranger, stranger, spaced(stranger), spaced(stranger)},
      {"a screen shown back by someone not in the book", "Ира", stranger, QStringLiteral("Ира"),
       QStringLiteral("Ира · ") + spaced(stranger)},
      {"an address", "10.0.0.5:7844", "10.0.0.5:7844", QStringLiteral("10.0.0.5:7844"),
       QStringLiteral("10.0.0.5:7844")},
  };
  for (const auto& c : cases) {
    SessionWindowRequest req;
    req.peer_name = c.peer_name;
    req.peer_id_text = c.id_text;
    const auto key = open(req);
    SessionWindowFacade& w = *reg().facade(key);
    EXPECT_EQ(w.peer_name(), c.shown) << c.what;
    EXPECT_EQ(w.window_title().toStdString(), (QStringLiteral("Zavlink — ") + c.title).toStdString()) << c.what;
    EXPECT_FALSE(w.window_title().contains('-')) << c.what;
    reg().close_session_window(key);
    settle();
  }
}

TEST_F(SessionControllerTest, NativeKeysAndFocusLoss) {
  SessionWindowRequest req;
  req.control_right = true;
  const auto key = open(req);
  QQuickWindow& qw = reg().window(key)->window();
  sent();
  auto key_event = [&](QEvent::Type type, quint32 scan, const QString& text = {}) {
    QKeyEvent ev(type, Qt::Key_unknown, Qt::NoModifier, scan, 0, 0, text);
    QCoreApplication::sendEvent(&qw, &ev);
  };
  // Ctrl+C from a Linux keyboard: Control_L (37) and c (54).
  key_event(QEvent::KeyPress, 37);
  key_event(QEvent::KeyPress, 54);
  key_event(QEvent::KeyRelease, 54);
  key_event(QEvent::KeyRelease, 37);
  key_event(QEvent::KeyPress, 191);  // F13: swallowed, nothing sent
  const std::vector<Bytes> keys = {{4, 0, 0xA2, 1}, {4, 0, 0x43, 1}, {4, 0, 0x43, 0}, {4, 0, 0xA2, 0}};
  EXPECT_EQ(sent(), keys);
  // A character without a key of its own (an on-screen keyboard binds a
  // spare code) goes as text, once; a keyless control character not at all.
  key_event(QEvent::KeyPress, 255, QStringLiteral("Ё"));
  key_event(QEvent::KeyRelease, 255, QStringLiteral("Ё"));
  key_event(QEvent::KeyPress, 255, QStringLiteral("\x1b"));
  EXPECT_EQ(sent(), (std::vector<Bytes>{{16, 0, 2, 0xD0, 0x81}}));
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(&qw, &out);
  EXPECT_EQ(sent(), std::vector<Bytes>{{5}});
  // While the chat field has the keyboard, keys stay here.
  reg().facade(key)->set_chat_input_focused(true);
  key_event(QEvent::KeyPress, 38);
  EXPECT_EQ(sent(), std::vector<Bytes>{});
}

// Files dragged over the picture: the host's pointer follows them every
// 40 ms while control is on, once per new position; leaving stops it.
TEST_F(SessionControllerTest, DraggedFilesMoveTheHostsPointer) {
  SessionWindowRequest req;
  req.control_right = true;
  const auto key = open(req);
  SessionWindowFacade& w = *reg().facade(key);
  QQuickWindow& qw = reg().window(key)->window();
  qw.resize(1600, 1000);
  reg().find(key)->picture().frame_sink()(solid(64, 48, 10, 20, 30));
  settle();
  auto* picture = qw.findChild<QQuickItem*>(QStringLiteral("remote_picture"));
  ASSERT_NE(picture, nullptr);
  ASSERT_GT(picture->width(), 10);
  reg().find(key)->picture().view_size_tick();  // the new size goes now, not in the middle of the drag
  sent();

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
  auto drag = [&](QEvent::Type type, QPointF at) {
    if (type == QEvent::DragEnter) {
      QDragEnterEvent ev(at.toPoint(), Qt::CopyAction, &files, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&qw, &ev);
    } else {
      QDragMoveEvent ev(at.toPoint(), Qt::CopyAction, &files, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&qw, &ev);
    }
  };
  auto wait_ticks = [] {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };
  // One pointer message near the fraction (fx, fy) of the picture; it goes on
  // the next pointer tick, which a busy machine may hold back.
  auto one_move_near = [&](double fx, double fy) {
    std::vector<Bytes> moves = sent();
    QElapsedTimer t;
    t.start();
    while (moves.empty() && t.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      moves = sent();
    }
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(moves[0].size(), 5u);
    EXPECT_EQ(moves[0][0], 1);
    EXPECT_NEAR(moves[0][1] << 8 | moves[0][2], fx * 65535, 1200);
    EXPECT_NEAR(moves[0][3] << 8 | moves[0][4], fy * 65535, 1200);
  };
  const QPointF middle = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2));
  drag(QEvent::DragEnter, middle);
  EXPECT_TRUE(w.files_dragged_over());
  wait_ticks();
  one_move_near(0.5, 0.5);
  // Outside the picture nothing goes; a new place on it goes once.
  drag(QEvent::DragMove, picture->mapToScene(QPointF(-5, -5)));
  wait_ticks();
  EXPECT_EQ(sent(), std::vector<Bytes>{});
  drag(QEvent::DragMove, picture->mapToScene(QPointF(picture->width() / 4 + 1, 2)));
  wait_ticks();
  one_move_near(0.25, 0.0);
  // Control switched off: the drag shows its hint but moves nothing.
  w.set_control_enabled(false);
  Q_EMIT w.control_toggled(false);
  EXPECT_EQ(sent(), std::vector<Bytes>{{5}});
  drag(QEvent::DragMove, middle);
  wait_ticks();
  EXPECT_EQ(sent(), std::vector<Bytes>{});
  w.set_control_enabled(true);
  Q_EMIT w.control_toggled(true);
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(&qw, &leave);
  EXPECT_FALSE(w.files_dragged_over());
  wait_ticks();
  EXPECT_EQ(sent(), std::vector<Bytes>{});
}

TEST_F(SessionControllerTest, ThreeFramesBeforeTheUiRunsPresentOnlyTheLast) {
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  QSignalSpy presents(&w, &SessionWindowFacade::remote_frame_changed);
  auto sink = reg().find(key)->picture().frame_sink();
  sink(solid(4, 2, 255, 0, 0));
  sink(solid(4, 2, 0, 255, 0));
  viewer::DecodedFrame last = solid(6, 3, 0, 0, 255);
  last.h264 = true;
  sink(std::move(last));
  settle();
  EXPECT_EQ(presents.count(), 1);
  EXPECT_EQ(w.remote_frame().pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(w.frame_width(), 6);
  EXPECT_EQ(w.link_details(), "6 × 3 · H.264");
  EXPECT_EQ(w.resolution_text(), "6×3");
  // A short picture is dropped, not shown.
  viewer::DecodedFrame bad = solid(4, 2, 1, 2, 3);
  bad.rgb32.pop_back();
  sink(std::move(bad));
  settle();
  EXPECT_EQ(presents.count(), 1);
  EXPECT_EQ(rgb_to_image(solid(2, 1, 9, 8, 7)).pixel(1, 0), qRgb(9, 8, 7));
}

// A picture whose words do not make its width × height, or too large for
// the window, is dropped where it is converted: logged, nothing posted, and
// the window keeps the picture it shows.
TEST_F(SessionControllerTest, APictureOfTheWrongSizeIsDropped) {
  std::string logged;
  log::install_for_tests(*log::Filter::parse("info"), false, &logged);
  struct Uninstall {
    ~Uninstall() { log::uninstall_for_tests(); }
  } uninstall;
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  auto sink = reg().find(key)->picture().frame_sink();
  sink(solid(4, 2, 0, 0, 255));
  settle();
  ASSERT_EQ(w.frame_width(), 4);
  QSignalSpy presents(&w, &SessionWindowFacade::remote_frame_changed);
  struct Case {
    const char* what;
    std::size_t width, height, words;
  };
  const Case cases[] = {
      {"a word short", 4, 2, 7}, {"a word over", 4, 2, 9}, {"no words", 4, 2, 0},
      {"no width", 0, 2, 2},     {"no height", 3, 0, 3},   {"wider than a picture can be", 65536, 1, 65536},
  };
  for (const Case& c : cases) {
    logged.clear();
    viewer::DecodedFrame f;
    f.width = c.width;
    f.height = c.height;
    f.rgb32.assign(c.words, 0xff00ff00u);
    sink(std::move(f));
    settle();
    EXPECT_FALSE(slot_->take()) << c.what;
    EXPECT_NE(logged.find("кадр не того размера пропущен"), std::string::npos) << c.what;
    EXPECT_NE(logged.find("width=" + std::to_string(c.width)), std::string::npos) << c.what << "\n" << logged;
  }
  EXPECT_EQ(presents.count(), 0);
  EXPECT_EQ(w.frame_width(), 4);
  EXPECT_EQ(w.remote_frame().pixel(0, 0), qRgb(0, 0, 255));
}

// The "Экран" tile tells the size of what the host shows: its monitor's from
// the session info (whatever size the pictures come in), one window's from
// its pictures, and the monitor's again once the host is back on it.
TEST_F(SessionControllerTest, TheScreenTileTellsTheSizeOfWhatIsShown) {
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  auto sink = reg().find(key)->picture().frame_sink();
  wire::hm::SessionInfo info;
  info.monitors = {{1920, 1080, true, "DP-1"}};
  wire::hm::ShareState window;
  window.title = "Отчёт — Редактор";
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* tile;
  };
  const Step steps[] = {
      {"the monitor", [&] { reg().apply_event(key, info); }, "1920×1080"},
      {"its pictures, scaled", [&] { sink(solid(960, 540, 1, 2, 3)); }, "1920×1080"},
      {"one window", [&] { reg().apply_event(key, window); }, "1920×1080"},
      {"its pictures", [&] { sink(solid(604, 394, 1, 2, 3)); }, "604×394"},
      {"the host's next info", [&] { reg().apply_event(key, info); }, "604×394"},
      {"the monitor again", [&] { reg().apply_event(key, wire::hm::ShareState{}); }, "1920×1080"},
      {"its pictures", [&] { sink(solid(960, 540, 1, 2, 3)); }, "1920×1080"},
  };
  for (const Step& step : steps) {
    step.act();
    settle();
    EXPECT_EQ(w.resolution_text().toStdString(), step.tile) << step.what;
  }
}

// A window opens within its screen's free area and never below what its
// contents need: on a screen too narrow for that (the test's is 800 × 800)
// a screen session is not maximised to the screen's width but keeps its
// least width, as a call's window does.
TEST_F(SessionControllerTest, AWindowOpensWithinItsScreenAndNotBelowItsLeastSize) {
  SessionWindowRequest call;
  call.call = true;
  for (const auto& req : {SessionWindowRequest{}, call}) {
    SCOPED_TRACE(req.call ? "call" : "screen");
    const auto key = open(req);
    QQuickWindow& qw = reg().window(key)->window();
    settle();
    const QRect free = qw.screen()->availableGeometry();
    ASSERT_LT(free.width(), qw.minimumWidth()) << "a screen narrower than the window can be";
    EXPECT_FALSE(qw.windowStates() & Qt::WindowMaximized);
    EXPECT_EQ(qw.width(), qw.minimumWidth());
    EXPECT_EQ(qw.frameGeometry().left(), free.left());
    EXPECT_GE(qw.frameGeometry().top(), free.top());
    EXPECT_LE(qw.frameGeometry().bottom(), free.bottom());
    reg().close_all_windows();
    settle();
  }
}

// A maximised session window hidden or minimised comes back maximised when
// it is opened again (from the tray's list, say).
TEST_F(SessionControllerTest, AMaximisedWindowComesBackMaximised) {
  allow_warning("does not support raise()");  // the offscreen platform
  const auto key = open({});
  QQuickWindow& qw = reg().window(key)->window();
  settle();
  for (bool minimise : {true, false}) {
    SCOPED_TRACE(minimise ? "minimised" : "hidden");
    qw.showMaximized();
    settle();
    ASSERT_TRUE(qw.windowStates() & Qt::WindowMaximized);
    if (minimise) {
      qw.setWindowStates(qw.windowStates() | Qt::WindowMinimized);
    } else {
      qw.hide();
    }
    settle();
    reg().reopen_session_window(key);
    settle();
    EXPECT_TRUE(qw.isVisible());
    EXPECT_EQ(qw.windowStates(), Qt::WindowStates(Qt::WindowMaximized));
  }
  reg().close_all_windows();
  settle();
}

// The main window's call view gets each presented picture, and the chat
// lines (both sides) and transfers only for a call it shows.
TEST_F(SessionControllerTest, TheCallViewSeesPicturesAndTheCallsChat) {
  std::vector<std::pair<std::uint64_t, QSize>> pictures;
  std::vector<std::tuple<std::uint64_t, bool, std::string>> lines;
  std::vector<std::tuple<std::uint64_t, TransferKind, std::uint32_t, std::string>> transfers;
  auto calls = std::make_shared<model::CallRegistry>();
  reg().shared().calls = calls;
  QObject::connect(calls.get(), &model::CallRegistry::picture, calls.get(),
                   [&](quint64 k, const QImage& p) { pictures.emplace_back(k, p.size()); });
  QObject::connect(calls.get(), &model::CallRegistry::chat_line, calls.get(),
                   [&](quint64 k, bool mine, const QString& t) { lines.emplace_back(k, mine, t.toStdString()); });
  QObject::connect(calls.get(), &model::CallRegistry::transfer, calls.get(),
                   [&](quint64 k, model::TransferKind kind, quint32 n, const QString&, const QString& detail, float,
                       model::TransferState) { transfers.emplace_back(k, kind, n, detail.toStdString()); });
  SessionWindowRequest call;
  call.call = true;
  call.mirrored = true;
  const auto plain = open();
  const auto shown = open(call);  // slot_ is now this window's
  reg().find(shown)->picture().frame_sink()(solid(8, 4, 1, 2, 3));
  settle();
  EXPECT_EQ(pictures, (std::vector<std::pair<std::uint64_t, QSize>>{{shown, QSize(8, 4)}}));
  reg().apply_event(shown, wire::hm::Chat{"привет"});
  reg().apply_event(plain, wire::hm::Chat{"не сюда"});
  Q_EMIT reg().facade(shown)->send_chat_message(QStringLiteral("ответ"));
  Q_EMIT reg().facade(plain)->send_chat_message(QStringLiteral("тоже не сюда"));
  EXPECT_EQ(lines, (std::vector<std::tuple<std::uint64_t, bool, std::string>>{{shown, false, "привет"},
                                                                              {shown, true, "ответ"}}));
  EXPECT_EQ(reg().window(plain)->chat_rows().size(), 2);
  reg().apply_event(shown, viewer::FileReceived{"отчёт.pdf", "", 2048, true});
  reg().apply_event(plain, viewer::FileReceived{"b.txt", "", 10, true});
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(std::get<0>(transfers[0]), shown);
  EXPECT_EQ(std::get<1>(transfers[0]), TransferKind::IncomingFile);
  EXPECT_EQ(std::get<3>(transfers[0]), "получен · 2 КБ");
}

// The call view out of sight: the call's window asks the host to stop its
// picture, once, and to send it again when seen; a window of its own (not
// in the call view) is left alone.
TEST_F(SessionControllerTest, ACallViewOutOfSightStopsThePicture) {
  auto calls = std::make_shared<model::CallRegistry>();
  reg().shared().calls = calls;
  SessionWindowRequest call;
  call.call = true;
  call.mirrored = true;
  const auto plain = open();
  const auto shown = open(call);
  sent();
  const auto encoded = [](bool on) {
    Bytes b;
    EXPECT_TRUE(wire::encode_viewer_msg(wire::vm::PictureShown{on}, b));
    return b;
  };
  auto link = calls->find(model::CallSide::Viewer, shown);
  ASSERT_NE(link, nullptr);
  link->set_seen(false);
  link->set_seen(false);
  EXPECT_EQ(sent(), (std::vector<Bytes>{encoded(false)}));
  link->set_seen(true);
  EXPECT_EQ(sent(), (std::vector<Bytes>{encoded(true)}));
  calls->find(model::CallSide::Viewer, plain)->set_seen(false);
  EXPECT_TRUE(sent().empty());
}

TEST_F(SessionControllerTest, HostEventsReachTheWindow) {
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  struct Case {
    std::uint8_t answer;
    int state;
    bool granted;
  };
  for (auto c : {Case{0, 1, false}, Case{2, 2, false}, Case{5, 3, false}, Case{1, 0, true}}) {
    // The raw byte as it comes off the wire: 5 is no answer this build knows.
    reg().apply_event(key, wire::hm::ControlAnswer{static_cast<wire::ControlReply>(c.answer)});
    EXPECT_EQ(w.control_request_state(), c.state) << int(c.answer);
    EXPECT_EQ(w.control_granted(), c.granted) << int(c.answer);
    EXPECT_EQ(ports_.input_gate->load(), c.granted) << int(c.answer);
  }
  reg().apply_event(key, wire::hm::SessionTime{4294967295u, 0});
  EXPECT_EQ(w.time_limit_seconds(), 2147483647);
  reg().apply_event(key, wire::hm::InputState{wire::InputApplied::Applied, "занято"});
  EXPECT_EQ(w.input_state_text(), "");
  reg().apply_event(key, wire::hm::OwnerActive{true});
  EXPECT_TRUE(w.host_has_mouse());
  EXPECT_TRUE(w.control_paused());

  wire::hm::SessionInfo info;
  info.flags = 0x01 | 0x02 | 0x04 | 0x08;
  info.monitor = 0;
  info.monitors = {{2560, 1440, true, "\\\\.\\DISPLAY1"}, {1920, 1080, false, ""}};
  reg().apply_event(key, info);
  EXPECT_EQ(w.monitors(), QStringList({"1 · DISPLAY1", "Монитор 2"}));
  EXPECT_EQ(w.resolution_text(), "2560×1440");
  EXPECT_TRUE(w.chat_available());
  EXPECT_EQ(w.files_status_text(), "Не разрешено");
  // Control was granted above: the host's info that follows keeps it.
  EXPECT_TRUE(w.control_granted());
  EXPECT_EQ(w.control_status_text(), "Разрешено");

  // The chat keeps the newest 2,000 lines.
  for (int i = 0; i < 2005; ++i) reg().apply_event(key, wire::hm::Chat{std::to_string(i)});
  auto* rows = dynamic_cast<ui::ChatMessageModel*>(w.chat_messages());
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->size(), 2000);
  EXPECT_EQ(rows->rows().front().text, "5");
  EXPECT_FALSE(rows->rows().back().mine);
}

// A typed chat line goes to the host and stays in the window as one's own;
// the host's sound, not played here yet, never shows as on; control granted
// later is told to the main window.
TEST_F(SessionControllerTest, ChatLinesGoOutSoundStaysOffAndAGrantIsTold) {
  int grants = 0;
  SessionWindowRequest req;
  req.control_granted = [&] { ++grants; };
  const auto key = open(req);
  SessionWindowFacade& w = *reg().facade(key);
  sent();
  auto* rows = dynamic_cast<ui::ChatMessageModel*>(w.chat_messages());
  ASSERT_NE(rows, nullptr);
  // What is typed goes out and shows without the blanks at its ends; a
  // line of blanks goes nowhere.
  const std::pair<const char*, const char*> lines[] = {
      {"  перезагрузи, пожалуйста\n", "перезагрузи, пожалуйста"},
      {" \t\n  ", nullptr},
      {"\u00a0\u3000\u2028", nullptr},
      {"\u2003да, сейчас \u00a0", "да, сейчас"},
  };
  int shown = 0;
  for (const auto& [typed, out] : lines) {
    Q_EMIT w.send_chat_message(QString::fromUtf8(typed));
    std::vector<Bytes> expected;
    if (out) {
      expected.emplace_back();
      ASSERT_TRUE(wire::encode_viewer_msg(wire::vm::Chat{out}, expected.back()));
      ++shown;
    }
    EXPECT_EQ(sent(), expected) << typed;
    ASSERT_EQ(rows->size(), shown) << typed;
    if (out) {
      EXPECT_EQ(rows->rows().back().text.toStdString(), out);
      EXPECT_TRUE(rows->rows().back().mine);
    }
  }

  w.set_remote_sound_on(true);  // what the button does before it raises its signal
  Q_EMIT w.remote_sound_toggled(true);
  EXPECT_FALSE(w.remote_sound_on());

  EXPECT_EQ(grants, 0);
  reg().apply_event(key, wire::hm::ControlAnswer{wire::ControlReply::Granted});
  EXPECT_EQ(grants, 1);
}

TEST_F(SessionControllerTest, StatisticsTick) {
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  ports_.counters->frames_received = 60;
  ports_.counters->bytes_received = 4'650'000;
  path_().selected = true;
  path_().kind = p2p::PathKind::Relay;
  path_().rtt = std::chrono::nanoseconds(41'900'000);
  reg().find(key)->picture().stats_tick();
  EXPECT_EQ(w.fps_text(), "60");
  EXPECT_EQ(w.bitrate_text(), "37,2");
  EXPECT_EQ(w.latency_text(), "41");
  EXPECT_EQ(w.connection_text(), "Через relay-сервер Zavlink");
  EXPECT_TRUE(w.connection_warning());
  path_().kind = p2p::PathKind::Direct;
  reg().find(key)->picture().stats_tick();
  EXPECT_EQ(w.bitrate_text(), "0,0");
  EXPECT_EQ(w.connection_text(), "Прямое соединение P2P");
  EXPECT_FALSE(w.connection_warning());

  // A window opened over a known path says its route and delay at once,
  // not "Соединение устанавливается" until the first tick.
  path_().rtt = std::chrono::milliseconds(12);
  const auto later = open();
  EXPECT_EQ(reg().facade(later)->connection_text(), "Прямое соединение P2P");
  EXPECT_EQ(reg().facade(later)->latency_text(), "12");
}

TEST_F(SessionControllerTest, CloseEndsTheSessionOnceAndLaterEventsFindNothing) {
  const auto key = open();
  const auto other = open();
  EXPECT_EQ(other, key + 1);
  sent();
  Q_EMIT reg().facade(key)->disconnect();
  EXPECT_EQ(ends_(), 1);
  EXPECT_EQ(sent(), std::vector<Bytes>{{5}});
  EXPECT_EQ(closed_, std::vector<std::string>{"-"});
  EXPECT_EQ(reg().keys(), std::vector<std::uint64_t>{other});
  reg().close_session_window(key);
  reg().apply_event(key, wire::hm::ControlAnswer{wire::ControlReply::Granted});
  EXPECT_EQ(ends_(), 1);
  EXPECT_EQ(closed_.size(), 1u);
  // The close notice of the other session closes it with its text.
  reg().apply_event(other, viewer::Closed{std::string("хост закрыл сеанс")});
  EXPECT_EQ(closed_.back(), "хост закрыл сеанс");
  EXPECT_TRUE(reg().keys().empty());
}

namespace {
// The tray's rule for closed windows, as the tray's area answers it.
struct TrayRule final : model::TrayRequests {
  bool keep = true;
  bool way_back() const override { return keep; }
  bool keep_in_background() const override { return keep; }
};

// The call view as its area answers it: only whether it is in sight.
struct CallViewSight final : model::CallViewRequests {
  std::function<bool()> sight = [] { return false; };
  int brought_back = 0;
  bool in_sight() const override { return sight(); }
  void drop_files(const std::vector<std::string>&) override {}
  void call_placed(const std::string&) override {}
  void call_dropped() override {}
  void bring_back() override { ++brought_back; }
};
// What the share toast was asked: "show <name>" and "close <key>".
struct ToastAsked final : model::ShareToastRequests {
  std::vector<std::string> asked;
  std::vector<std::uint64_t> closed;
  void show(std::uint64_t, const std::string& peer_name) override { asked.push_back("show " + peer_name); }
  void close(std::uint64_t key) override {
    asked.push_back("close");
    closed.push_back(key);
  }
  void close_any() override { asked.push_back("close any"); }
};
}  // namespace

TEST_F(SessionControllerTest, CloseButtonKeepsTheSessionInTheBackgroundAndReopens) {
  allow_warning("does not support raise()");  // the offscreen platform
  auto list = std::make_shared<model::SessionRegistry>();
  reg().shared().session_list = list;
  QSignalSpy menus(list.get(), &model::SessionRegistry::changed);
  auto tray = std::make_shared<TrayRule>();
  reg().shared().tray = tray;
  const auto a = open();
  const auto b = open();
  sent();
  QCloseEvent close;
  QCoreApplication::sendEvent(&reg().window(a)->window(), &close);
  settle();
  EXPECT_EQ(sent(), (std::vector<Bytes>{{19, 0}}));
  EXPECT_FALSE(reg().window(a)->window().isVisible());
  reg().find(b)->close_requested();
  EXPECT_EQ(sent(), (std::vector<Bytes>{{19, 0}}));
  ASSERT_EQ(services_->notices.size(), 1u);
  EXPECT_EQ(services_->notices[0].first, "Сеанс продолжается в фоне");
  EXPECT_EQ(ends_(), 0);
  EXPECT_EQ(reg().keys().size(), 2u);

  const auto menus_before = menus.size();
  reg().reopen_session_window(a);
  EXPECT_EQ(sent(), (std::vector<Bytes>{{19, 1}}));
  EXPECT_TRUE(reg().window(a)->window().isVisible());
  reg().reopen_session_window(a);
  EXPECT_EQ(sent(), std::vector<Bytes>{});
  EXPECT_GT(menus.size(), menus_before) << "the tray hears of the window shown again";

  // Without the background switch the close button disconnects.
  tray->keep = false;
  reg().find(a)->close_requested();
  EXPECT_EQ(ends_(), 1);
  EXPECT_EQ(reg().keys(), std::vector<std::uint64_t>{b});
}

TEST_F(SessionControllerTest, AWindowThatCannotBeBuiltEndsItsSession) {
  struct Failing : ui::WindowPlatform {
    Result<void> create_native(QQuickWindow&) override { return fail(ui::WindowError::Platform, "нет окна"); }
  };
  ui::set_window_platform(std::make_shared<Failing>());
  auto key = reg().open_with_ports({}, ports_, nullptr);
  ui::set_window_platform(nullptr);
  EXPECT_FALSE(key);
  EXPECT_EQ(ends_(), 1);
  EXPECT_TRUE(reg().keys().empty());
}

TEST_F(SessionControllerTest, ViewedSizeGoesOnceAndAgainWithEverySessionInfo) {
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  w.set_window_width(1400);
  w.set_window_height(860);
  sent();
  reg().find(key)->picture().view_size_tick();  // fit box 1080 x 720 at scale 1
  EXPECT_EQ(sent(), (std::vector<Bytes>{{17, 0x04, 0x38, 0x02, 0xD0}}));
  reg().find(key)->picture().view_size_tick();
  EXPECT_EQ(sent(), std::vector<Bytes>{});
  reg().apply_event(key, wire::hm::SessionInfo{});
  EXPECT_EQ(sent(), (std::vector<Bytes>{{17, 0x04, 0x38, 0x02, 0xD0}}));
  w.set_window_width(300);  // a fit box under 64 px is never sent
  reg().find(key)->picture().view_size_tick();
  EXPECT_EQ(sent(), std::vector<Bytes>{});
}

// While the picture is in its own small window the host is asked for that
// window's size, over the call view's too; back, for this window's again.
TEST_F(SessionControllerTest, ViewedSizeFollowsThePictureIntoItsSmallWindowAndBack) {
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  w.set_window_width(1400);
  w.set_window_height(860);
  auto c = reg().find(key);
  c->picture().view_size_tick();
  EXPECT_EQ(sent(), (std::vector<Bytes>{{17, 0x04, 0x38, 0x02, 0xD0}})) << "the fit box, 1080 × 720";
  c->set_out_size({480, 270});
  c->picture().view_size_tick();
  EXPECT_EQ(sent(), std::vector<Bytes>{}) << "the picture is not out yet";

  c->set_picture_out(true);
  c->set_out_size({960, 540});
  c->picture().view_size_tick();
  EXPECT_EQ(sent(), (std::vector<Bytes>{{17, 0x03, 0xC0, 0x02, 0x1C}}));
  c->picture().set_shown_size(model::PictureSize{1600, 900});  // the call view shows it too
  c->set_out_size({720, 405});
  c->picture().view_size_tick();
  EXPECT_EQ(sent(), (std::vector<Bytes>{{17, 0x02, 0xD0, 0x01, 0x95}})) << "the small window wins";
  c->set_out_size({40, 405});
  c->picture().view_size_tick();
  EXPECT_EQ(sent(), std::vector<Bytes>{}) << "under 64 px: the host keeps the last size";

  c->set_picture_out(false);
  c->picture().set_shown_size(std::nullopt);
  c->picture().view_size_tick();
  EXPECT_EQ(sent(), (std::vector<Bytes>{{17, 0x04, 0x38, 0x02, 0xD0}})) << "back: the session window's";
}

// Two short sessions leave nothing running: an open window that nothing
// happens in runs only its clock, one in the background not even that, and
// closed windows take their timers, windows and controllers with them.
TEST_F(SessionControllerTest, IdleWindowsRunOnlyTheirClockAndClosedOnesLeaveNothing) {
  const auto windows_before = QGuiApplication::allWindows().size();
  std::vector<std::weak_ptr<SessionWindowController>> gone;
  for (int round = 0; round < 2; ++round) {
    const auto key = open();
    auto c = reg().find(key);
    ASSERT_TRUE(c);
    SessionWindowFacade& w = *reg().facade(key);
    w.set_window_width(1400);
    w.set_window_height(860);
    sent();
    // The viewed size goes once the box stops changing; then only the clock runs.
    QTRY_COMPARE(c->running_timers(), 1);
    EXPECT_EQ(sent(), (std::vector<Bytes>{{17, 0x04, 0x38, 0x02, 0xD0}}));
    w.set_window_width(1300);
    EXPECT_EQ(c->running_timers(), 2);
    QTRY_COMPARE(c->running_timers(), 1);
    EXPECT_EQ(sent().size(), 1u);
    gone.push_back(c);
    c.reset();
    reg().close_session_window(key);
    settle();
  }
  for (const auto& g : gone) EXPECT_TRUE(g.expired());
  EXPECT_EQ(QGuiApplication::allWindows().size(), windows_before);

  // In the background the clock stops, and starts again with the window.
  allow_warning("does not support raise()");
  auto list = std::make_shared<model::SessionRegistry>();
  auto tray = std::make_shared<TrayRule>();
  reg().shared().tray = tray;
  reg().shared().session_list = list;
  const auto key = open();
  auto c = reg().find(key);
  QTRY_COMPARE(c->running_timers(), 1);
  reg().find(key)->close_requested();
  EXPECT_EQ(c->running_timers(), 0);
  reg().reopen_session_window(key);
  EXPECT_GE(c->running_timers(), 1);
}

TEST_F(SessionControllerTest, FilesFromTheHostBecomeTransferRows) {
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  ui::test::check_model(w.file_transfers());
  // An item before the offer, then the offer and the rest: one row, renamed and counted.
  reg().apply_event(key, viewer::EntryReceived{1048576, 3, true});
  wire::Offer offer;
  offer.batch = 3;
  offer.count = 3;
  offer.items = {{"a.txt", 1048576, 1, false}, {"фото", 2097152, 2, true}};
  reg().apply_event(key, offer);
  ASSERT_EQ(w.file_transfers().size(), 1);
  EXPECT_EQ(w.file_transfers().rows()[0].detail, "получение · 1 из 3");
  reg().apply_event(key, viewer::EntryReceived{1048576, 3, true});
  reg().apply_event(key, viewer::EntryReceived{1048576, 3, true});
  EXPECT_EQ(w.file_transfers().rows()[0].detail, "получено · 3,0 МБ");
  EXPECT_EQ(w.file_transfers().rows()[0].state, 1);

  // Single files, saved and refused; a fourth row pushes out the oldest.
  reg().apply_event(key, viewer::FileReceived{"отчёт.pdf", "", 2048, true});
  reg().apply_event(key, viewer::FileReceived{"", "нет места", 0, false});
  reg().apply_event(key, viewer::FileReceived{"b.txt", "", 10, true});
  ASSERT_EQ(w.file_transfers().size(), 3);
  EXPECT_EQ(w.file_transfers().rows()[0].detail, "получен · 2 КБ");
  EXPECT_EQ(w.file_transfers().rows()[1].name, "Файл от того компьютера");
  EXPECT_EQ(w.file_transfers().rows()[1].state, 2);
  EXPECT_TRUE(w.file_transfers_shown());
}

// The host's own sending over an in-process item link, the session's saving
// into the downloads folder and the window's rows: a batch ends as
// "получено · …", a single file as "получен · …", the bytes on disk.
TEST_F(SessionControllerTest, WhatTheHostSendsIsSavedAndShownAsReceived) {
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  test::TempDir dir;
  const auto src = dir.path() / "src";
  std::filesystem::create_directories(src / "фото");
  std::ofstream(src / "a.txt") << "abc";
  std::ofstream(src / "фото" / "b.jpg") << std::string(2048, 'b');
  std::ofstream(src / "c.txt") << "defgh";
  const auto downloads = dir.path() / "Downloads";

  core::Runtime rt(2);
  auto [host_end, viewer_end] = files::memory_link_pair();
  const auto to_window = event_sink([this, key](viewer::ViewerEvent e) { reg().apply_event(key, std::move(e)); });
  core::spawn(rt.executor(), viewer::accept_item_streams(
                                 viewer_end, [](wire::ViewerMsg) {}, item_events(to_window), downloads));
  auto tasks = std::make_shared<core::TaskGroup>();
  // The offer travels as a host message; the session hands it on unchanged.
  auto offer_to_window = [to_window](wire::HostMsg m) {
    if (auto* offer = std::get_if<wire::Offer>(&m)) to_window(*offer);
  };
  host::SendCounters counters;
  const std::vector<host::ViewerTarget> batch_viewer = {{host_end, true, offer_to_window, tasks}};
  const std::vector<std::filesystem::path> batch = {src / "a.txt", src / "фото"};
  ASSERT_TRUE(host::send_files_to_viewers(rt.executor(), batch_viewer, counters, batch, {}));
  auto row_reads = [&](int index, const QString& detail) {
    return zavc::test::wait_until([&] {
      QCoreApplication::processEvents();
      return w.file_transfers().size() > index && w.file_transfers().rows()[index].detail == detail;
    });
  };
  EXPECT_TRUE(row_reads(0, "получено · 2 КБ")) << w.file_transfers().rows()[0].detail.toStdString();
  EXPECT_EQ(w.file_transfers().rows()[0].name, "«a.txt» и папка «фото»");
  EXPECT_EQ(w.file_transfers().rows()[0].state, 1);
  EXPECT_DOUBLE_EQ(w.file_transfers().rows()[0].progress, 1.0);

  const std::vector<host::ViewerTarget> file_viewer = {{host_end, false, offer_to_window, tasks}};
  const std::vector<std::filesystem::path> single = {src / "c.txt"};
  ASSERT_TRUE(host::send_files_to_viewers(rt.executor(), file_viewer, counters, single, {}));
  EXPECT_TRUE(row_reads(1, "получен · 5 Б"));
  EXPECT_EQ(w.file_transfers().rows()[1].name, "c.txt");

  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(downloads / "a.txt"), "abc");
  EXPECT_EQ(read(downloads / "фото" / "b.jpg"), std::string(2048, 'b'));
  EXPECT_EQ(read(downloads / "c.txt"), "defgh");
  viewer_end->close();
  rt.shutdown();
}

namespace {

// Messages of one kind among those queued since the last look.
template <class T>
std::vector<T> queued(viewer::MsgQueue::Receiver& rx) {
  std::vector<wire::ViewerMsg> msgs;
  rx.take_ready(msgs);
  std::vector<T> out;
  for (auto& m : msgs) {
    if (auto* t = std::get_if<T>(&m)) out.push_back(std::move(*t));
  }
  return out;
}

// The file dialog answers with these paths (none: cancelled).
class PickedPaths final : public macos::Dialogs {
 public:
  explicit PickedPaths(std::optional<std::vector<std::filesystem::path>> paths) : paths_(std::move(paths)) {}
  std::optional<std::vector<std::filesystem::path>> pick(macos::PickKind kind, const std::string& title) override {
    kinds.push_back(kind);
    titles.push_back(title);
    return paths_;
  }
  void error_box(const std::string&, const std::string&) override {}
  std::vector<macos::PickKind> kinds;
  std::vector<std::string> titles;

 private:
  std::optional<std::vector<std::filesystem::path>> paths_;
};

wire::hm::SessionInfo files_info(bool folders) {
  wire::hm::SessionInfo info;
  info.flags = 0x04 | (folders ? 0x10 : 0);
  return info;
}

// How the host starts a show for a pick: the invitation, or why it failed.
using ShareStart =
    std::function<Result<wire::vm::ShareInvite>(const PeerKey& peer, const std::string& name, const std::string& id)>;

// The host's side of showing this computer's screen, as the windows reach it.
struct FakeOwnShare final : OwnShareHost {
  bool watched = false;
  bool controlled = false;
  int picker_opened = 0;
  std::string audience;
  std::function<void(const OwnPick&)> picked;
  ShareStart starts;
  std::vector<std::string> calls;

  void pick(std::uint64_t key, const std::string& who, std::function<void(const OwnPick&)> c) override {
    ++picker_opened;
    audience = who;
    picked = std::move(c);
    calls.push_back("picker w:" + std::to_string(key));
  }
  Result<wire::vm::ShareInvite> start(const PeerKey& peer, const std::string& name, const std::string& id,
                                      const OwnPick&) override {
    return starts(peer, name, id);
  }
  bool watching(const PeerKey&) const override { return watched; }
  bool controls(const PeerKey&) const override { return controlled; }
  void end(const PeerKey& k) override {
    watched = false;
    calls.push_back("end " + std::to_string(k[0]));
  }
  void take_control(const PeerKey& k) override { calls.push_back("take " + std::to_string(k[0])); }
};

// The host as the tests drive it: the user's pick in the picker goes with
// the host's answer `start`.
struct OwnShareDriver {
  std::shared_ptr<FakeOwnShare> fake = std::make_shared<FakeOwnShare>();
  bool& watching = fake->watched;
  bool& controls = fake->controlled;
  int& picker_opened = fake->picker_opened;
  std::string& audience = fake->audience;
  std::vector<std::string>& calls = fake->calls;

  // The picker's pick, started as `start` says; a copy of the picker's
  // answer, so that it may be given again later.
  std::function<void(ShareStart)> chosen_by(std::function<void(const OwnPick&)> picked) {
    return [fake = fake, picked](ShareStart start) {
      fake->starts = std::move(start);
      picked(OwnPick{host::ShareSource{host::ShareSource::Screen{}}});
    };
  }
  void chosen(ShareStart start) { chosen_by(fake->picked)(std::move(start)); }

  void install(SessionWindows& reg) {
    reg.shared().own_share = fake;
    // A window that goes leaves the run's session list (its picker goes with it).
    reg.shared().session_list = list;
    QObject::connect(list.get(), &model::SessionRegistry::gone, &receiver,
                     [this](quint64 key) { calls.push_back("gone " + std::to_string(key)); });
  }
  std::shared_ptr<model::SessionRegistry> list = std::make_shared<model::SessionRegistry>();
  QObject receiver;  // the list outlives this host: its handler goes with it
};

// Closes the windows while the host's fake still lives.
struct Unhook {
  SessionWindows& reg;
  ~Unhook() {
    reg.close_all_windows();
    reg.shared().own_share = nullptr;
  }
};

ShareStart invite_ok(std::vector<std::string>* seen) {
  return [seen](const PeerKey& k, const std::string& name, const std::string& id) -> Result<wire::vm::ShareInvite> {
    seen->push_back(std::to_string(k[0]) + " " + name + " " + id);
    wire::vm::ShareInvite invite;
    invite.token[0] = 9;
    invite.addrs = {"10.0.0.2:4000"};
    return invite;
  };
}

}  // namespace

class SessionFilesTest : public SessionControllerTest {
 protected:
  void SetUp() override {
    SessionControllerTest::SetUp();
    ports_.items = files::memory_link_pair().first;
    conn_->on_spawn = [this](core::Task<void>) { ++spawned_; };
    std::ofstream(dir_ / "a.txt") << std::string(1000, 'a');
    std::ofstream(dir_ / "b.txt") << std::string(535, 'b');
    std::filesystem::create_directory(dir_ / "папка");
  }
  void TearDown() override {
    macos::set_dialogs(nullptr);
    SessionControllerTest::TearDown();
  }
  std::uint64_t open_files_window() {
    SessionWindowRequest req;
    req.files_right = true;
    return open(req);
  }
  // Waits (the loop running) until the window shows `rows` transfer rows.
  void wait_rows(SessionWindowFacade& w, int rows) {
    QElapsedTimer t;
    t.start();
    while (w.file_transfers().size() < rows && t.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(w.file_transfers().size(), rows);
  }

  test::TempDir dir_;
  int spawned_ = 0;
};

TEST_F(SessionFilesTest, PickedFilesAreOfferedAndTheHostsAnswersMoveTheRow) {
  const auto key = open_files_window();
  SessionWindowFacade& w = *reg().facade(key);
  auto dialogs = std::make_shared<PickedPaths>(std::vector{dir_ / "a.txt", dir_ / "b.txt"});
  macos::set_dialogs(dialogs);
  // Before the host said it takes files, a choice changes nothing.
  reg().find(key)->files().send_files({dir_ / "a.txt"});
  settle();
  EXPECT_EQ(w.file_transfers().size(), 0);
  reg().apply_event(key, files_info(true));
  sent();

  Q_EMIT w.pick_files();
  wait_rows(w, 1);
  ASSERT_EQ(dialogs->titles, std::vector<std::string>{"Отправить файлы"});
  auto offers = queued<wire::Offer>(rx_);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].batch, 1u);
  EXPECT_EQ(offers[0].count, 2u);
  EXPECT_FALSE(offers[0].point);
  EXPECT_EQ(w.file_transfers().rows()[0].detail, "ждём подтверждения · 1 КБ");
  EXPECT_EQ(w.file_transfers().rows()[0].name, "«a.txt» и «b.txt»");
  EXPECT_EQ(w.file_transfers().rows()[0].state, 3);

  reg().apply_event(key, wire::hm::OfferAnswer{1, true, "~/Загрузки/Zavlink"});
  reg().apply_event(key, wire::hm::OfferAnswer{1, true, "~/Загрузки/Zavlink"});
  EXPECT_EQ(spawned_, 1) << "a second acceptance sends nothing twice";
  EXPECT_EQ(w.file_transfers().rows()[0].detail, "отправка…");
  reg().find(key)->files().apply_batch_report(files::BatchProgress{1, 1, 2, 500, 1535});
  EXPECT_EQ(w.file_transfers().rows()[0].detail, "32 % · 1 из 2");
  reg().apply_event(key, wire::hm::ItemsResult{1, true, ""});
  reg().apply_event(key, wire::hm::ItemsResult{2, true, ""});
  EXPECT_EQ(w.file_transfers().rows()[0].detail, "сохранено: ~/Загрузки/Zavlink");
  EXPECT_EQ(w.file_transfers().rows()[0].state, 1);

  // A folder that cannot be collected takes a batch number all the same.
  reg().find(key)->files().send_files({dir_ / "missing"});
  wait_rows(w, 2);
  EXPECT_EQ(w.file_transfers().rows()[1].name, "Файлы не отправлены");
  EXPECT_EQ(w.file_transfers().rows()[1].state, 2);
  Q_EMIT w.pick_folder();
  wait_rows(w, 3);
  EXPECT_EQ(dialogs->titles.back(), "Отправить папки");
  offers = queued<wire::Offer>(rx_);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].batch, 3u);

  // A cancelled dialog sends nothing.
  macos::set_dialogs(std::make_shared<PickedPaths>(std::nullopt));
  Q_EMIT w.pick_files();
  settle();
  settle();
  EXPECT_EQ(queued<wire::Offer>(rx_).size(), 0u);
}

TEST_F(SessionFilesTest, AnOlderPeerGetsFilesOneByOneAndNoFolders) {
  const auto key = open_files_window();
  SessionWindowFacade& w = *reg().facade(key);
  reg().apply_event(key, files_info(false));
  sent();
  reg().find(key)->files().send_files({dir_ / "папка", dir_ / "a.txt", dir_ / "b.txt"});
  wait_rows(w, 3);
  EXPECT_EQ(spawned_, 2);
  EXPECT_EQ(queued<wire::Offer>(rx_).size(), 0u);
  const auto& rows = w.file_transfers().rows();
  EXPECT_EQ(rows[0].detail, "папки — с версии 0.13 там");
  EXPECT_EQ(rows[0].state, 2);
  EXPECT_EQ(rows[1].detail, "1000 Б");
  EXPECT_EQ(rows[2].name, "b.txt");
  // The rows are numbered 1, 2, 3: the host's word on 3 ends the last one.
  reg().apply_event(key, wire::hm::ItemsResult{3, false, "отклонено"});
  reg().find(key)->files().apply_file_report(files::FileDone{2});
  EXPECT_EQ(w.file_transfers().rows()[2].detail, "отклонён там");
  EXPECT_EQ(w.file_transfers().rows()[1].detail, "отправлен…");
}

// "Отменить" on a row under way: a file sent alone, a batch sent, a batch
// the host sends. The streams are stopped with the cancel code, so the other
// side can tell; the row says "отменено" and the reports that follow leave it.
TEST_F(SessionFilesTest, CancelStopsTheTransfersStreamsAndTheRowSaysSo) {
  core::Runtime rt(2);
  auto [mine, theirs] = files::memory_link_pair(64 * 1024);
  ports_.items = mine;
  conn_->on_spawn = [&rt](core::Task<void> t) { core::spawn(rt.executor(), std::move(t)); };
  ports_.item_stops = std::make_shared<viewer::ItemStops>();
  std::ofstream(dir_ / "big.bin") << std::string(4 << 20, 'x');
  const auto key = open_files_window();
  SessionWindowFacade& w = *reg().facade(key);
  const auto row = [&w](int i) { return w.file_transfers().rows()[i]; };
  // The host's end takes the next item stream and reads its header.
  const auto take = [&] {
    return core::block_on(
        rt.executor(), [](std::shared_ptr<files::MemoryLink> l) -> core::Task<std::unique_ptr<files::ItemRecvStream>> {
          auto s = co_await l->accept_item_stream();
          EXPECT_TRUE(s);
          if (!s) co_return nullptr;
          EXPECT_TRUE(co_await wire::read_file_stream_header(**s));
          co_return std::move(*s);
        }(theirs));
  };
  const auto cut_by_sender = [&](files::ItemRecvStream& s) {
    auto rest = core::block_on(rt.executor(), [](files::ItemRecvStream& s) -> core::Task<bool> {
      co_return static_cast<bool>(co_await core::read_to_end(s, 1 << 26));
    }(s));
    return !rest && files::stopped_by_sender(s);
  };
  const auto cancel_row = [&](int i) {
    ASSERT_TRUE(row(i).cancellable) << i;
    Q_EMIT w.cancel_transfer(row(i).key);
    EXPECT_EQ(row(i).detail, "отменено");
    EXPECT_EQ(row(i).state, 2);
    EXPECT_FALSE(row(i).cancellable);
  };
  // Lets the sending task's last report reach the window.
  const auto drain = [&] {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };

  // A file to a peer that takes them one by one.
  reg().apply_event(key, files_info(false));
  reg().find(key)->files().send_files({dir_ / "big.bin"});
  wait_rows(w, 1);
  auto file = take();
  ASSERT_TRUE(file);
  cancel_row(0);
  EXPECT_TRUE(cut_by_sender(*file));
  drain();
  reg().apply_event(key, wire::hm::ItemsResult{1, false, "остановлено на том компьютере"});
  EXPECT_EQ(row(0).detail, "отменено");

  // A batch: not while the host is asked, then while it is sent.
  reg().apply_event(key, files_info(true));
  reg().find(key)->files().send_files({dir_ / "big.bin", dir_ / "a.txt"});
  wait_rows(w, 2);
  EXPECT_FALSE(row(1).cancellable) << "waiting for the host's answer";
  reg().apply_event(key, wire::hm::OfferAnswer{1, true, "~/Загрузки/Zavlink"});
  auto entry = take();
  ASSERT_TRUE(entry);
  cancel_row(1);
  EXPECT_TRUE(cut_by_sender(*entry));
  drain();
  EXPECT_EQ(row(1).detail, "отменено") << "the batch's failure report leaves the row";

  // A batch from the host: its stop is the session's, by batch number.
  wire::Offer offer;
  offer.batch = 5;
  offer.count = 3;
  offer.items = {{"x.bin", 100, 1, false}};
  reg().apply_event(key, offer);
  ASSERT_EQ(w.file_transfers().size(), 3);
  cancel_row(2);
  EXPECT_TRUE(ports_.item_stops->of(5)->stopped());
  reg().apply_event(key, viewer::EntryReceived{0, 5, false});
  EXPECT_EQ(row(2).detail, "отменено");
  theirs->close();
  rt.shutdown();
}

// Files dropped on the picture go as one offer with the point of the drop.
TEST_F(SessionFilesTest, DroppedFilesGoTogetherWithTheirPoint) {
  SessionWindowRequest req;
  req.files_right = true;
  const auto key = open(req);
  SessionWindowFacade& w = *reg().facade(key);
  reg().apply_event(key, files_info(true));
  QQuickWindow& qw = reg().window(key)->window();
  qw.resize(1600, 1000);
  reg().find(key)->picture().frame_sink()(solid(64, 48, 10, 20, 30));
  settle();
  auto* picture = qw.findChild<QQuickItem*>(QStringLiteral("remote_picture"));
  ASSERT_NE(picture, nullptr);
  sent();
  const QPointF middle = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2));
  QMimeData first, second;
  first.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir_ / "a.txt").string()))});
  second.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir_ / "b.txt").string())),
                  QUrl(QStringLiteral("https://example.org/x"))});
  QDropEvent drop1(middle, Qt::CopyAction, &first, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&qw, &drop1);
  QDropEvent drop2(picture->mapToScene(QPointF(1, 1)), Qt::CopyAction, &second, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&qw, &drop2);
  EXPECT_TRUE(drop1.isAccepted());
  wait_rows(w, 1);
  auto offers = queued<wire::Offer>(rx_);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].count, 2u);
  ASSERT_TRUE(offers[0].point);
  EXPECT_NEAR(offers[0].point->x, 32768, 1200);
  EXPECT_NEAR(offers[0].point->y, 32768, 1200);

  // A drop on a window that closes before the flush sends nothing.
  QDropEvent drop3(middle, Qt::CopyAction, &first, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&qw, &drop3);
  reg().close_session_window(key);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(queued<wire::Offer>(rx_).size(), 0u);
}

TEST_F(SessionControllerTest, ClipboardTextsReachTheThreadWhileItsSwitchIsOn) {
  std::optional<clip::TextReceiver> rx;
  std::shared_ptr<std::atomic<bool>> enabled;
  conn_->clipboard = [&](clip::TextReceiver r, std::shared_ptr<std::atomic<bool>> e) {
    rx = std::move(r);
    enabled = std::move(e);
    return true;
  };
  // Without the clipboard right no thread starts.
  reg().close_session_window(open());
  EXPECT_FALSE(rx);

  SessionWindowRequest req;
  req.clipboard_right = true;
  const auto key = open(req);
  ASSERT_TRUE(rx);
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(enabled->load());
  reg().apply_event(key, wire::hm::Clipboard{"с того компьютера"});
  std::string text;
  EXPECT_EQ(rx->recv_until(std::chrono::steady_clock::now(), text), core::RecvStatus::Received);
  EXPECT_EQ(text, "с того компьютера");
  SessionWindowFacade& w = *reg().facade(key);
  Q_EMIT w.clipboard_sync_toggled(false);
  EXPECT_FALSE(enabled->load());
  EXPECT_FALSE(w.clipboard_sync_on());
  Q_EMIT w.clipboard_sync_toggled(true);
  EXPECT_TRUE(enabled->load());
  // Closing the window lets the thread end.
  reg().close_session_window(key);
  EXPECT_EQ(rx->recv_until(std::chrono::steady_clock::now(), text), core::RecvStatus::Closed);
}

TEST_F(SessionControllerTest, ShowingMyScreenToThePeer) {
  OwnShareDriver host;
  host.install(reg());
  Unhook unhook{reg()};
  reg().shared().own_share_wait = std::chrono::hours(1);
  reg().shared().own_share_failure_shown = std::chrono::hours(1);
  SessionWindowRequest req;
  req.peer_name = "Ира";
  req.peer_id_text = "482-913-053";
  req.peer_key = PeerKey{7};
  const auto key = open(req);
  SessionWindowFacade& w = *reg().facade(key);
  auto invites = [this] {
    std::vector<wire::ViewerMsg> msgs;
    rx_.take_ready(msgs);
    int n = 0;
    for (const auto& m : msgs) n += std::holds_alternative<wire::vm::ShareInvite>(m) ? 1 : 0;
    return n;
  };
  invites();

  Q_EMIT w.screen_share_clicked();
  ASSERT_EQ(host.picker_opened, 1);
  EXPECT_EQ(host.audience, "Ира · 482-913-053");
  // The start fails: its reason in the notice, nothing sent.
  host.chosen([](const PeerKey&, const std::string&, const std::string&) -> Result<wire::vm::ShareInvite> {
    return fail(Error("сеть ещё запускается"));
  });
  EXPECT_EQ(w.my_share_status_text(), "Не удалось начать демонстрацию: сеть ещё запускается");
  EXPECT_EQ(invites(), 0);

  std::vector<std::string> seen;
  host.chosen(invite_ok(&seen));
  EXPECT_EQ(seen, std::vector<std::string>{"7 Ира 482-913-053"});
  EXPECT_EQ(invites(), 1);
  EXPECT_EQ(w.my_share_status_text(), "Собеседник открывает ваш экран…");

  // The peer comes: the flags follow the host sessions, the notice goes.
  host.watching = true;
  host.controls = true;
  reg().refresh_share_status();
  EXPECT_TRUE(w.sharing_my_screen());
  EXPECT_TRUE(w.peer_controls_my_screen());
  EXPECT_TRUE(w.my_share_status_text().isEmpty());
  // A pick while the peer already watches sends nothing.
  host.chosen(invite_ok(&seen));
  EXPECT_EQ(invites(), 0);
  EXPECT_EQ(seen.size(), 1u);

  Q_EMIT w.take_control_back();
  // The button again while shown: the show ends, no picker.
  Q_EMIT w.screen_share_clicked();
  EXPECT_FALSE(w.sharing_my_screen());
  EXPECT_EQ(host.picker_opened, 1);
  host.controls = false;
  reg().refresh_share_status();
  EXPECT_FALSE(w.peer_controls_my_screen());

  reg().close_session_window(key);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"picker w:" + std::to_string(key), "take 7", "end 7",
                                                  "gone " + std::to_string(key)}));
}

// The show-my-screen buttons are inert where this screen cannot be shown to
// the peer: a window that does not know the peer's key, a run without the
// host's side of it, a window that closed; a click there, or a show asked
// for by the call view, does nothing.
TEST_F(SessionControllerTest, MyScreenIsOfferedOnlyWhereItCanBeShown) {
  OwnShareDriver host;
  host.install(reg());
  Unhook unhook{reg()};
  auto calls = std::make_shared<model::CallRegistry>();
  reg().shared().calls = calls;

  SessionWindowFacade& bare = *reg().facade(open());
  EXPECT_FALSE(bare.my_screen_shareable()) << "no peer key";
  Q_EMIT bare.screen_share_clicked();
  EXPECT_EQ(host.picker_opened, 0);

  SessionWindowRequest req;
  req.peer_key = PeerKey{5};
  const auto key = open(req);
  QPointer<SessionWindowFacade> w = reg().facade(key);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->my_screen_shareable());
  const std::shared_ptr<model::Call> call = calls->find(model::CallSide::Viewer, key);
  ASSERT_TRUE(call);
  reg().close_session_window(key);
  if (w) {
    EXPECT_FALSE(w->my_screen_shareable()) << "a closed window";
    Q_EMIT w->screen_share_clicked();
  }
  call->show_screen(true);
  EXPECT_EQ(host.picker_opened, 0);

  reg().shared().own_share = nullptr;
  EXPECT_FALSE(reg().facade(open(req))->my_screen_shareable()) << "no host side";
}

TEST_F(SessionControllerTest, APeerThatNeverOpensMyScreen) {
  OwnShareDriver host;
  host.install(reg());
  Unhook unhook{reg()};
  SessionWindowRequest req;
  req.peer_key = PeerKey{3};
  req.peer_id_text = "482-913-053";
  const auto key = open(req);
  SessionWindowFacade& w = *reg().facade(key);
  auto until = [this](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) settle();
    return done();
  };
  std::vector<std::string> seen;

  // Two attempts in a row: only the second one's wait can give up.
  reg().shared().own_share_wait = std::chrono::milliseconds(0);
  reg().shared().own_share_failure_shown = std::chrono::hours(1);
  Q_EMIT w.screen_share_clicked();
  auto chosen = host.chosen_by(host.fake->picked);
  chosen(invite_ok(&seen));
  chosen(invite_ok(&seen));
  ASSERT_TRUE(until([&] { return w.my_share_status_text().startsWith("Собеседник не смог"); }));
  settle();
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "end 3"), 1);
  EXPECT_EQ(w.my_share_status_text(),
            "Собеседник не смог открыть ваш экран: похоже, у него сейчас проблемы со связью (VPN, сеть). "
            "Попробуйте ещё раз.");

  // The failure notice clears itself; another notice set meanwhile stays.
  reg().shared().own_share_wait = std::chrono::milliseconds(0);
  reg().shared().own_share_failure_shown = std::chrono::milliseconds(0);
  chosen(invite_ok(&seen));
  EXPECT_TRUE(until([&] { return w.my_share_status_text().isEmpty(); }));
  const QString other = QStringLiteral("Не удалось начать демонстрацию: x");
  // Another attempt that fails at once, the moment the failure notice shows.
  auto replace = QObject::connect(&w, &SessionWindowFacade::my_share_status_text_changed, &w, [&] {
    if (!w.my_share_status_text().startsWith("Собеседник не смог")) return;
    chosen([](const PeerKey&, const std::string&, const std::string&) -> Result<wire::vm::ShareInvite> {
      return fail(Error("x"));
    });
  });
  chosen(invite_ok(&seen));
  ASSERT_TRUE(until([&] { return w.my_share_status_text() == other; }));
  QObject::disconnect(replace);
  for (int i = 0; i < 5; ++i) settle();
  EXPECT_EQ(w.my_share_status_text(), other);

  // The peer opens in time: the wait does nothing.
  const auto ends = std::count(host.calls.begin(), host.calls.end(), "end 3");
  chosen(invite_ok(&seen));
  host.watching = true;
  reg().refresh_share_status();
  for (int i = 0; i < 5; ++i) settle();
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "end 3"), ends);
  EXPECT_TRUE(w.my_share_status_text().isEmpty());
}

TEST_F(SessionControllerTest, TheShareToastForACallOutOfSight) {
  allow_warning("does not support raise()");
  bool call_view_visible = false;
  auto calls = std::make_shared<model::CallRegistry>();
  auto sight = std::make_shared<CallViewSight>();
  sight->sight = [&] { return call_view_visible; };
  auto list = std::make_shared<model::SessionRegistry>();
  reg().shared().calls = calls;
  reg().shared().session_list = list;
  reg().shared().call_view = sight;
  auto toast = std::make_shared<ToastAsked>();
  reg().shared().share_toast = toast;
  std::vector<std::string>& toasts = toast->asked;
  SessionWindowRequest req;
  req.peer_name = " ";
  req.peer_id_text = "482-913-053";
  req.call = true;
  req.mirrored = true;
  const auto key = open(req);
  auto state = [&](wire::ShareStatus s) { reg().apply_event(key, wire::hm::ShareState{.status = s}); };

  state(wire::ShareStatus::Showing);
  state(wire::ShareStatus::Showing);
  state(wire::ShareStatus::NoShare);
  state(wire::ShareStatus::Showing);
  call_view_visible = true;
  state(wire::ShareStatus::NoShare);
  state(wire::ShareStatus::Showing);
  EXPECT_EQ(toasts, (std::vector<std::string>{"show 482 913 053", "close", "show 482 913 053", "close"}));
  toasts.clear();
  reg().reopen_session_window(key);
  EXPECT_EQ(toasts, std::vector<std::string>{"close"}) << "a window brought back closes its toast";
  toasts.clear();
  QFocusEvent focus(QEvent::FocusIn);
  QCoreApplication::sendEvent(&reg().window(key)->window(), &focus);
  EXPECT_EQ(toasts, std::vector<std::string>{"close"}) << "so does a window that gains the focus";
}

// The peer's share state in the window: what it shows, its title and note,
// the protected mode (logged once per change) and the waiting text, which
// comes back only while a picture is on screen.
TEST_F(SessionControllerTest, ThePeersShareStateInTheWindow) {
  std::string logged;
  log::install_for_tests(*log::Filter::parse("info"), false, &logged);
  struct Uninstall {
    ~Uninstall() { log::uninstall_for_tests(); }
  } uninstall;
  SessionWindowRequest req;
  req.call = true;  // starts with the call's own placeholder text
  const auto key = open(req);
  SessionWindowFacade& w = *reg().facade(key);
  const QString waiting = QStringLiteral("Ждём изображение…");
  const QString call_text = QStringLiteral("Звонок — экран не показывается");
  ASSERT_EQ(w.screen_placeholder_text(), call_text);
  auto until = [this](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) settle();
    return done();
  };

  struct Step {
    const char* what;
    bool picture_first;  // a picture arrives before the state
    wire::hm::ShareState state;
    ui::ShareStatus::Value status;
    const char* title;
    const char* note;
    bool protect;
    int frame_width;
    QString placeholder;
  };
  const Step steps[] = {
      {"showing, no picture yet",
       false,
       {.status = wire::ShareStatus::Showing},
       ui::ShareStatus::Showing,
       "",
       "",
       false,
       0,
       call_text},
      {"one window, protected, picture on screen",
       true,
       {.status = wire::ShareStatus::Showing, .title = "Отчёт.pdf", .flag = true},
       ui::ShareStatus::Showing,
       "Отчёт.pdf",
       "",
       true,
       64,
       waiting},
      {"a note while showing: no pictures come, the note is shown in their place",
       false,
       {.status = wire::ShareStatus::Showing,
        .title = "Отчёт.pdf",
        .caption = "Окно свёрнуто — покажется, когда его развернут",
        .flag = true},
       ui::ShareStatus::PictureOff,
       "Отчёт.pdf",
       "Окно свёрнуто — покажется, когда его развернут",
       true,
       64,
       waiting},
      {"paused keeps the picture",
       false,
       {.status = wire::ShareStatus::Paused, .caption = "пауза", .flag = true},
       ui::ShareStatus::Paused,
       "",
       "пауза",
       true,
       64,
       waiting},
      {"nothing shown clears the picture size",
       false,
       {.status = wire::ShareStatus::NoShare},
       ui::ShareStatus::NoShare,
       "",
       "",
       false,
       0,
       waiting},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.picture_first) {
      reg().find(key)->picture().frame_sink()(solid(64, 48, 10, 20, 30));
      ASSERT_TRUE(until([&] { return w.frame_width() == 64; }));
    }
    reg().apply_event(key, s.state);
    EXPECT_EQ(w.remote_screen_state(), s.status);
    EXPECT_EQ(w.shared_window_title(), QString::fromUtf8(s.title));
    EXPECT_EQ(w.remote_screen_detail(), QString::fromUtf8(s.note));
    EXPECT_EQ(w.peer_protected_display(), s.protect);
    EXPECT_EQ(w.frame_width(), s.frame_width);
    EXPECT_EQ(w.screen_placeholder_text(), s.placeholder);
  }
  EXPECT_FALSE(w.remote_picture_shown()) << "no picture after the peer stopped showing";

  // Protection was switched on once and off once.
  std::size_t lines = 0;
  for (auto at = logged.find("защищённый показ у собеседника"); at != std::string::npos;
       at = logged.find("защищённый показ у собеседника", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << logged;
}

// The chat list follows new lines, the host's and one's own, so the newest
// stays in view; a window closed before the list moves is left alone.
TEST_F(SessionControllerTest, TheChatListFollowsItsNewestLine) {
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  QQuickWindow& qw = reg().window(key)->window();
  qw.resize(1600, 1000);
  settle();
  auto* list = qw.findChild<QQuickItem*>(QStringLiteral("message_list"));
  ASSERT_NE(list, nullptr);
  auto at_end = [list] {
    const double end = list->property("contentHeight").toDouble() - list->height();
    return end > 0 && list->property("contentY").toDouble() == end;
  };
  for (int i = 0; i < 40; ++i) reg().apply_event(key, wire::hm::Chat{"строка " + std::to_string(i)});
  QTRY_VERIFY_WITH_TIMEOUT(at_end(), 10000);
  const double before = list->property("contentHeight").toDouble();
  Q_EMIT w.send_chat_message(QStringLiteral("ответ"));
  QTRY_VERIFY_WITH_TIMEOUT(list->property("contentHeight").toDouble() > before && at_end(), 10000);

  QSignalSpy scrolls(&w, &SessionWindowFacade::scroll_chat_to_end);
  reg().apply_event(key, wire::hm::Chat{"последняя"});
  reg().close_session_window(key);
  settle();
  QTest::qWait(100);
  EXPECT_EQ(scrolls.count(), 0);
}

namespace {

// The viewer sessions' call hub: its rows as the test sets them, the voice
// settings applied, and who is in a call already.
struct FakeHub final : ViewerHub {
  CallRows now;
  std::vector<settings::VoiceSettings> applied;
  std::vector<std::string> calling;
  CallRows rows() const override { return now; }
  settings::VoiceSettings voice() const override { return {}; }
  void apply_voice(const settings::VoiceSettings& v) override { applied.push_back(v); }
  bool in_call(const std::string& target) const override {
    return std::find(calling.begin(), calling.end(), target) != calling.end();
  }
};

// Waits on the event loop until `done` holds or the (generous) deadline passes.
template <class F>
bool wait_for(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > std::chrono::milliseconds(limit).count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

wire::hm::CallState call_state(wire::CallStatus status, bool muted = false) {
  wire::hm::CallState s;
  s.muted = muted;
  s.status = status;
  return s;
}

}  // namespace

// The window's call is its controller's own: the registry's readers (the
// tray, the call overlay, picture-in-picture) hear each change of it, but
// not the clock's every second, and read the same state the window shows.
TEST_F(SessionControllerTest, TheCallsChangesReachTheRegistrysReaders) {
  auto calls = std::make_shared<model::CallRegistry>();
  auto list = std::make_shared<model::SessionRegistry>();
  reg().shared().calls = calls;
  reg().shared().session_list = list;
  const auto key = open();
  // The registries hold the window's own call and the window itself, not a forwarder to them.
  EXPECT_EQ(calls->find(model::CallSide::Viewer, key), reg().find(key)->call());
  EXPECT_EQ(list->find(key), reg().find(key));
  QSignalSpy changed(calls.get(), &model::CallRegistry::changed);
  reg().apply_event(key, call_state(wire::CallStatus::Running, true));
  ASSERT_GE(changed.size(), 1) << "a call that started running is news";
  auto state = calls->state(model::CallSide::Viewer, key);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, model::CallPhase::Running);
  EXPECT_EQ(state->status_line, reg().facade(key)->call_status_text().toStdString());
  const auto after_call = changed.size();
  reg().find(key)->picture().stats_tick();
  reg().find(key)->picture().stats_tick();
  EXPECT_EQ(changed.size(), after_call) << "the clock alone is no news";
  reg().apply_event(key, call_state(wire::CallStatus::NoCall));
  EXPECT_GT(changed.size(), after_call);
  EXPECT_EQ(calls->state(model::CallSide::Viewer, key)->phase, model::CallPhase::None);
}

// A call shown in the main window keeps its session window hidden: its
// clock and route must go on all the same, since the call view reads them.
TEST_F(SessionControllerTest, AHiddenCallWindowKeepsItsClockAndRoute) {
  SessionWindowRequest call;
  call.call = true;
  call.mirrored = true;
  const auto key = open(call);
  SessionWindowFacade& w = *reg().facade(key);
  ASSERT_FALSE(reg().window(key)->window().isVisible());
  EXPECT_EQ(w.connection_text(), "Соединение устанавливается");
  // The route is there the moment the host says the call runs.
  path_().selected = true;
  path_().kind = p2p::PathKind::Direct;
  reg().apply_event(key, call_state(wire::CallStatus::Running));
  EXPECT_EQ(w.connection_text(), "Прямое соединение P2P");
  EXPECT_TRUE(wait_for([&] { return w.elapsed_seconds() >= 2; })) << w.elapsed_seconds();
  EXPECT_TRUE(w.clock_text().startsWith(QStringLiteral("00:00:0"))) << w.clock_text().toStdString();
  EXPECT_NE(w.clock_text().left(8), QStringLiteral("00:00:00"));
}

// The host's call state in the window's texts, the call button of a session
// and of a call-only session, and when a call-only window closes by itself.
TEST_F(SessionControllerTest, TheCallButtonAndTheHostsCallState) {
  auto audio = std::make_shared<ui::session_window::testing::FakeAudio>();
  ports_.audio = audio;
  const std::vector<bool>& joins = audio->joins;
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);

  Q_EMIT w.call_button_clicked();
  EXPECT_EQ(joins, std::vector<bool>{true});
  EXPECT_EQ(w.call_state(), ui::CallStatus::Asking);
  EXPECT_EQ(w.call_status_text(), "Звоним…");
  struct Case {
    wire::CallStatus status;
    bool muted;
    ui::CallStatus::Value state;
    const char* line;
    const char* row;
  };
  auto mic_off = [&w] {
    w.set_mic_on(false);
    Q_EMIT w.mic_toggled(false);
  };
  mic_off();
  for (const auto& c : {
           Case{wire::CallStatus::Running, true, ui::CallStatus::Running, "Идёт звонок · там микрофон выключен",
                "Идёт · там микрофон выкл"},
           Case{wire::CallStatus::Running, false, ui::CallStatus::Running, "Идёт звонок", "Идёт"},
           Case{static_cast<wire::CallStatus>(3), false, ui::CallStatus::Declined, "Не ответили", "Не ответили"},
           // A state this build does not know reads as the end.
           Case{static_cast<wire::CallStatus>(7), false, ui::CallStatus::NoCall, "Звонок завершён", ""},
       }) {
    reg().apply_event(key, call_state(c.status, c.muted));
    EXPECT_EQ(w.call_state(), c.state) << c.line;
    EXPECT_EQ(w.call_status_line().toStdString(), c.line);
    EXPECT_EQ(w.call_status_text().toStdString(), c.row);
    // The microphone shows on again once the call does not run.
    EXPECT_EQ(w.mic_on(), c.state != ui::CallStatus::Running) << c.line;
    if (c.state == ui::CallStatus::Running) mic_off();
  }
  // Pressed while calling: the attempt ends.
  Q_EMIT w.call_button_clicked();
  Q_EMIT w.call_button_clicked();
  EXPECT_EQ(joins, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(w.call_state(), ui::CallStatus::NoCall);
  EXPECT_EQ(w.call_status_text(), "");
  EXPECT_EQ(reg().keys().size(), 1u);

  // Call-only windows: one whose call ran and ended closes with its text;
  // one that showed the host's screen stays; one whose call never ran
  // stays until its call button closes it, without a text.
  SessionWindowRequest call;
  call.call = true;
  call.mirrored = true;
  const auto ran = open(call);
  const auto showed = open(call);
  const auto never = open(call);
  for (auto k : {ran, showed, never}) reg().apply_event(k, call_state(wire::CallStatus::Asking));
  reg().apply_event(ran, call_state(wire::CallStatus::Running));
  reg().apply_event(showed, call_state(wire::CallStatus::Running));
  reg().find(showed)->picture().frame_sink()(solid(64, 48, 10, 20, 30));
  settle();
  for (auto k : {ran, showed, never}) reg().apply_event(k, call_state(wire::CallStatus::NoCall));
  EXPECT_EQ(closed_, std::vector<std::string>{"Звонок завершён."});
  EXPECT_EQ(reg().keys(), (std::vector<std::uint64_t>{key, showed, never}));
  Q_EMIT reg().facade(never)->call_button_clicked();
  EXPECT_EQ(closed_, (std::vector<std::string>{"Звонок завершён.", "-"}));
  EXPECT_EQ(reg().keys(), (std::vector<std::uint64_t>{key, showed}));
}

TEST_F(SessionControllerTest, ACallWithoutSoundDevicesHereSaysSoAndAsksNobody) {
  auto audio = std::make_shared<ui::session_window::testing::FakeAudio>();
  audio->devices = false;
  ports_.audio = audio;
  const std::vector<bool>& joins = audio->joins;
  bool& devices = audio->devices;
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);

  Q_EMIT w.call_button_clicked();
  settle();
  EXPECT_TRUE(joins.empty()) << "the host is not asked";
  EXPECT_EQ(w.call_state(), ui::CallStatus::Failed);
  EXPECT_EQ(w.call_status_line(), "Здесь нет микрофона или вывода звука");
  EXPECT_EQ(w.call_status_text(), "Здесь нет микрофона или вывода звука");
  // The host's "no call" leaves the reason.
  reg().apply_event(key, call_state(wire::CallStatus::NoCall));
  EXPECT_EQ(w.call_state(), ui::CallStatus::Failed);
  EXPECT_EQ(w.call_status_line(), "Здесь нет микрофона или вывода звука");

  // With a microphone plugged in, the button calls.
  devices = true;
  Q_EMIT w.call_button_clicked();
  settle();
  EXPECT_EQ(joins, std::vector<bool>{true});
  EXPECT_EQ(w.call_state(), ui::CallStatus::Asking);
  EXPECT_EQ(w.call_status_text(), "Звоним…");
}

// The participant rows and the own level come from the call hub while a
// call is under way, each window with rows of its own.
TEST_F(SessionControllerTest, ParticipantRowsFollowTheHub) {
  auto fake = std::make_shared<FakeHub>();
  CallRows& hub = fake->now;
  hub.rows = {{"111 222 333", "Ада", true}};
  hub.own_level = 0.25;
  hub.mic_on = false;
  reg().shared().hub = fake;
  const auto a = open();
  const auto b = open();
  reg().apply_event(a, call_state(wire::CallStatus::Running));
  SessionWindowFacade& w = *reg().facade(a);
  EXPECT_EQ(w.call_participants().rows(), hub.rows);
  EXPECT_DOUBLE_EQ(w.voice_level(), 0.25);
  EXPECT_FALSE(w.mic_on());
  // Later changes arrive by the window's own pass, not only with a host message.
  hub.rows.push_back({"444 555 666", "Борис", false});
  EXPECT_TRUE(wait_for([&] { return w.call_participants().rows().size() == 2; }));
  EXPECT_TRUE(reg().facade(b)->call_participants().rows().empty());
  reg().apply_event(b, call_state(wire::CallStatus::Asking));
  EXPECT_EQ(reg().facade(b)->call_participants().rows(), hub.rows);
}

// The computer-sound switch and the voice settings: the call's sound takes
// them at once, settings.txt keeps them, every other key stays.
TEST_F(SessionControllerTest, SoundSwitchAndVoiceSettingsAreAppliedAndStored) {
  zavc::test::TempDir dir;
  { std::ofstream(dir.path() / "settings.txt") << "compact=1\n"; }
  core::Runtime pool(1);
  auto writer = area::testing::settings_at(dir.path());
  reg().shared().settings = writer;
  auto audio = std::make_shared<ui::session_window::testing::FakeAudio>();
  ports_.audio = audio;
  const std::vector<bool>& sound = audio->sounds;
  auto hub = std::make_shared<FakeHub>();
  reg().shared().hub = hub;
  const std::vector<settings::VoiceSettings>& applied = hub->applied;
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  wire::hm::SessionInfo info;
  info.flags = 0x40;  // the host offers its sound
  reg().apply_event(key, info);
  ASSERT_TRUE(w.calls_supported());

  w.set_remote_sound_on(false);
  Q_EMIT w.remote_sound_toggled(false);
  EXPECT_EQ(w.sound_status_text(), "Выключен");
  w.set_remote_sound_on(true);
  Q_EMIT w.remote_sound_toggled(true);
  EXPECT_TRUE(w.remote_sound_on());
  EXPECT_EQ(sound, (std::vector<bool>{false, true}));
  EXPECT_EQ(w.sound_status_text(), "Нет звука там");
  wire::hm::CallState flowing = call_state(wire::CallStatus::NoCall);
  flowing.sound = true;
  reg().apply_event(key, flowing);
  EXPECT_EQ(w.sound_status_text(), "Включён · старая Windows там");
  flowing.sound_flag = true;
  reg().apply_event(key, flowing);
  EXPECT_EQ(w.sound_status_text(), "Включён");

  // A slider moves in steps: each is applied, the file ends with the last.
  for (double gain : {0.9, 0.7, 0.5}) {
    w.set_voice_mic_gain(gain);
    Q_EMIT w.save_voice_settings();
  }
  w.set_voice_echo(false);
  Q_EMIT w.save_voice_settings();
  ASSERT_EQ(applied.size(), 4u);
  EXPECT_FLOAT_EQ(applied.back().mic_gain, 0.5f);
  EXPECT_FALSE(applied.back().echo);
  EXPECT_TRUE(applied.back().noise);
  ASSERT_TRUE(writer->flush());
  const settings::Settings stored = settings::load_settings(dir.path());
  EXPECT_FLOAT_EQ(stored.voice.mic_gain, 0.5f);
  EXPECT_FALSE(stored.voice.echo);
  EXPECT_TRUE(stored.voice.agc);
  EXPECT_TRUE(stored.sound);
  EXPECT_TRUE(stored.compact);
}

// The add-to-call pop-up opens at once and gets the book's people read off
// the UI thread, afresh each time; a confirmed ID is called.
TEST_F(SessionControllerTest, AddToCallOpensWithThePeopleAndCallsTheId) {
  std::vector<std::string> called;
  SessionHooks hooks;
  hooks.call_contact = [&](const std::string& id) { called.push_back(id); };
  reg().shared().hooks = hooks;
  // The run's book; someone in a call already is not offered.
  test::TempDir dir;
  core::Runtime pool_rt{1};
  auto book = model::AddressBook::on_pool(dir.path(), pool_rt.executor());
  const std::string ada = sign::device_id::fmt(11122233u * 10 + sign::device_id::damm_digit(11122233));
  const std::string boris = sign::device_id::fmt(44455566u * 10 + sign::device_id::damm_digit(44455566));
  book->upsert(ada, "Ада 1", 1);
  book->upsert(boris, "Борис", 1);
  ASSERT_TRUE(book->flush());
  reg().shared().book = book;
  auto hub = std::make_shared<FakeHub>();
  hub->calling = {boris};
  reg().shared().hub = hub;
  services_->held.emplace();
  auto& pool = *services_->held;
  const auto key = open();
  SessionWindowFacade& w = *reg().facade(key);
  QSignalSpy opened(&w, &SessionWindowFacade::add_to_call_popup_opened);
  for (int i = 1; i <= 2; ++i) {
    Q_EMIT w.add_participant();
    EXPECT_EQ(opened.count(), i);
    ASSERT_EQ(pool.size(), 1u) << "not read on the UI thread";
    EXPECT_EQ(w.invite_candidates().rows().size(), i == 1 ? 0u : 1u);
    auto job = std::move(pool.front());
    pool.clear();
    job();
    settle();
    ASSERT_EQ(w.invite_candidates().rows().size(), 1u);
    const ui::CallInviteRow row = w.invite_candidates().rows()[0];
    EXPECT_EQ(row.name, QString("Ада %1").arg(i));
    EXPECT_EQ(row.id, QString::fromStdString(ada)) << "called by the ID as the book holds it";
    EXPECT_FALSE(row.key.contains('-')) << "shown with spaces";
    // Afresh each time: the book's name changed meanwhile.
    book->upsert(ada, "Ада 2", 2);
    ASSERT_TRUE(book->flush());
  }
  Q_EMIT w.invite_by_id(QStringLiteral("   "));
  Q_EMIT w.invite_by_id(QStringLiteral(" 482-913-053 "));
  EXPECT_EQ(called, std::vector<std::string>{"482-913-053"});
}

// Bringing a window back from the tray or the toast: a call shown in the
// main window comes back there, a picture out in its own window goes back,
// any other window shows itself.
TEST_F(SessionControllerTest, ReopeningAWindowShowsWhereItsPictureIs) {
  allow_warning("does not support raise()");  // the offscreen platform
  auto list = std::make_shared<model::SessionRegistry>();
  auto calls = std::make_shared<model::CallRegistry>();
  struct Pictures final : model::PictureRequests {
    void toggle(std::uint64_t key) override { toggled.push_back(key); }
    void put_back(std::uint64_t key) override { back.push_back(key); }
    std::vector<std::uint64_t> toggled, back;
  };
  auto pictures = std::make_shared<Pictures>();
  reg().shared().calls = calls;
  reg().shared().session_list = list;
  reg().shared().pictures = pictures;
  auto view = std::make_shared<CallViewSight>();
  reg().shared().call_view = view;
  const int& call_views = view->brought_back;
  auto toast = std::make_shared<ToastAsked>();
  reg().shared().share_toast = toast;
  const std::vector<std::uint64_t>& toasts_closed = toast->closed;
  SessionWindowRequest call;
  call.call = true;
  call.mirrored = true;
  const auto in_main = open(call);
  const auto plain = open();
  const auto detached = open();
  Q_EMIT reg().facade(detached)->toggle_screen_window();
  EXPECT_EQ(pictures->toggled, std::vector<std::uint64_t>{detached}) << "the window's button asks for the small window";
  reg().find(detached)->set_picture_out(true);
  EXPECT_TRUE(reg().facade(detached)->screen_detached());

  auto toast_closed_for = [&](std::uint64_t key) { return !toasts_closed.empty() && toasts_closed.back() == key; };
  reg().reopen_session_window(in_main);
  EXPECT_EQ(call_views, 1);
  EXPECT_TRUE(toast_closed_for(in_main));
  EXPECT_FALSE(reg().window(in_main)->window().isVisible()) << "the call's window stays hidden";
  reg().reopen_session_window(detached);
  EXPECT_EQ(pictures->back, std::vector<std::uint64_t>{detached});
  EXPECT_TRUE(toast_closed_for(detached));
  reg().window(plain)->window().hide();
  reg().reopen_session_window(plain);
  EXPECT_TRUE(reg().window(plain)->window().isVisible());
  EXPECT_TRUE(toast_closed_for(plain));
  EXPECT_EQ(call_views, 1);
}
