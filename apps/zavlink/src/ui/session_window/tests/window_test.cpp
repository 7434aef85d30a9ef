// The session window's QML over its facade: which conditional parts exist,
// the toolbar at its widths, toggles and their callbacks, the overlays'
// texts, the pointer and wheel on the picture, the pulse, and screenshots.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <set>

#include "ui/session_window/session_windows.hpp"
#include "zavc/ui/session_geometry.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::session_window;
using zavc::ui::SessionWindowFacade;
namespace states = zavc::ui;
using namespace zavc::ui::test;

namespace {

QImage test_picture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(30 + x * 120 / w, 70 + y * 100 / h, 140));
  }
  return img;
}

class SessionWindowTest : public UiTest {
 protected:
  void TearDown() override {
    if (window_) {
      QStringList markup;
      walk([&](QObject* o) {
        if (o->inherits("QQuickText") && o->property("textFormat").toInt() != int(Qt::PlainText)) {
          markup << o->property("text").toString();
        }
      });
      EXPECT_TRUE(markup.isEmpty()) << markup.join('\n').toStdString();
    }
    window_.reset();
    UiTest::TearDown();
  }

  SessionWindowFacade& open(int width = 1400, int height = 860) {
    window_.reset();
    settle();
    auto made = SessionWindowHandle::create();
    if (!made) {
      ADD_FAILURE() << made.error().full();
      std::abort();
    }
    window_ = std::move(*made);
    win().setParent(nullptr);
    qw().resize(width, height);
    qw().show();
    settle();
    return win();
  }
  SessionWindowFacade& win() { return window_->facade(); }
  QQuickWindow& qw() { return window_->window(); }

  void walk(const std::function<void(QObject*)>& fn) {
    std::function<void(QObject*)> visit = [&](QObject* o) {
      fn(o);
      for (QObject* c : o->children()) visit(c);
      if (auto* item = qobject_cast<QQuickItem*>(o)) {
        for (QQuickItem* c : item->childItems()) {
          if (c->parent() != o) visit(c);
        }
      }
    };
    visit(qw().contentItem());
  }
  QQuickItem* named(const QString& name) {
    QQuickItem* found = nullptr;
    walk([&](QObject* o) {
      if (!found && o->objectName() == name) found = qobject_cast<QQuickItem*>(o);
    });
    return found;
  }
  QQuickItem* loaded(const QString& part) {
    QQuickItem* loader = named(part);
    return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
  }
  // The window's conditional parts: each a Loader named by what it holds.
  std::set<std::string> active_parts() {
    settle();
    static const char* const names[] = {"mic_button",
                                        "add_participant_button",
                                        "placeholder_caption",
                                        "call_panel",
                                        "remote_screen_status",
                                        "pip_toggle",
                                        "detached_notice",
                                        "share_status_chip",
                                        "zoom_reset",
                                        "protected_badge",
                                        "control_request_card",
                                        "view_only_card",
                                        "admin_mode_bar",
                                        "admin_mode_notice",
                                        "time_limit_banner",
                                        "shared_window_banner",
                                        "files_panel",
                                        "control_paused_banner",
                                        "drop_hint",
                                        "drop_refusal",
                                        "call_row",
                                        "call_participants",
                                        "file_transfers",
                                        "verification_code_badge",
                                        "fullscreen_exit_bar",
                                        "hover_hint"};
    std::set<std::string> out;
    for (const char* n : names) {
      QQuickItem* loader = named(QString::fromUtf8(n));
      EXPECT_NE(loader, nullptr) << n;
      if (loader && loader->property("active").toBool()) out.insert(n);
    }
    return out;
  }
  QPoint centre(QQuickItem* item, QPointF at = {-1, -1}) {
    if (at.x() < 0) at = QPointF(item->width() / 2, item->height() / 2);
    return item->mapToScene(at).toPoint();
  }
  void click_item(QQuickItem* item) {
    QTest::mouseClick(&qw(), Qt::LeftButton, Qt::NoModifier, centre(item));
    settle();
  }
  void hover(QQuickItem* item) {
    QTest::mouseMove(&qw(), centre(item));
    settle();
  }
  QImage grab_window() {
    settle();
    return qw().grabWindow();
  }
  void with_frame(int w = 1920, int h = 1080) {
    win().set_remote_frame(test_picture(w, h));
    win().set_frame_width(w);
    win().set_frame_height(h);
  }

  std::shared_ptr<SessionWindowHandle> window_;
};

}  // namespace

TEST_F(SessionWindowTest, ConditionalPartsFollowTheirConditions) {
  struct Case {
    const char* name;
    std::function<void(SessionWindowFacade&)> set;
    std::set<std::string> parts;
  };
  auto frame = [](SessionWindowFacade& w) {
    w.set_frame_width(1920);
    w.set_frame_height(1080);
  };
  const Case cases[] = {
      {"defaults", [](SessionWindowFacade&) {}, {"placeholder_caption"}},
      {"picture", frame, {"pip_toggle"}},
      {"zoom, protected, sharing",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_zoom(1.5);
         w.set_peer_protected_display(true);
         w.set_my_share_status_text("Собеседник открывает ваш экран…");
       },
       {"pip_toggle", "share_status_chip", "zoom_reset", "protected_badge"}},
      {"control can be asked for",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_control_requestable(true);
       },
       {"pip_toggle", "control_request_card"}},
      {"view only",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_control_granted(true);
         w.set_input_state(states::InputApplied::LockedScreen);
         w.set_input_state_text("экран заблокирован");
       },
       {"pip_toggle", "view_only_card"}},
      {"administrator mode on",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_input_state_text("экран заблокирован");
         w.set_admin_mode_state(states::AdminMode::On);
       },
       {"pip_toggle", "admin_mode_bar"}},
      {"administrator mode refused",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_admin_mode_state(states::AdminMode::NeedsControl);
       },
       {"pip_toggle", "admin_mode_notice"}},
      {"administrator note while off",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_admin_mode_text("только на Windows");
       },
       {"pip_toggle", "admin_mode_notice"}},
      {"time limit 120",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_time_limit_seconds(120);
       },
       {"pip_toggle", "time_limit_banner"}},
      {"time limit 121",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_time_limit_seconds(121);
       },
       {"pip_toggle"}},
      {"shared window without the request card",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_control_requestable(true);
         w.set_shared_window_title("Отчёт.xlsx");
       },
       {"pip_toggle", "shared_window_banner"}},
      {"files only", [](SessionWindowFacade& w) { w.set_screen_not_transmitted(true); }, {"files_panel"}},
      {"owner took the mouse",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_control_granted(true);
         w.set_host_has_mouse(true);
       },
       {"pip_toggle", "control_paused_banner"}},
      {"files dragged, folders go",
       [](SessionWindowFacade& w) {
         w.set_files_dragged_over(true);
         w.set_file_transfer_allowed(true);
         w.set_folders_supported(true);
       },
       {"placeholder_caption", "drop_hint"}},
      {"files dragged, not allowed",
       [](SessionWindowFacade& w) { w.set_files_dragged_over(true); },
       {"placeholder_caption", "drop_refusal"}},
      {"in a call",
       [](SessionWindowFacade& w) {
         w.set_call_state(states::CallStatus::Running);
         w.set_call_status_text("Идёт");
         w.set_call_participant_count(1);
       },
       {"mic_button", "add_participant_button", "call_panel", "call_row", "call_participants"}},
      {"transfers and code",
       [](SessionWindowFacade& w) {
         w.set_file_transfer_count(1);
         w.set_verification_code("4711");
       },
       {"placeholder_caption", "file_transfers", "verification_code_badge"}},
      {"full screen",
       [](SessionWindowFacade& w) { w.set_fullscreen(true); },
       {"placeholder_caption", "fullscreen_exit_bar"}},
      {"their screen hidden",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_watch_their_screen(false);
       },
       {"remote_screen_status"}},
      {"paused there",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_remote_screen_state(states::ShareStatus::Paused);
       },
       {"remote_screen_status"}},
      {"separate window",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_screen_detached(true);
       },
       {"detached_notice"}},
  };
  for (const auto& c : cases) {
    SessionWindowFacade& w = open();
    c.set(w);
    EXPECT_EQ(active_parts(), c.parts) << c.name;
  }
}

TEST_F(SessionWindowTest, HoverHintNamesTheButtonAndStaysOffInFullScreen) {
  open();
  hover(named("send_files_button"));
  ASSERT_NE(loaded("hover_hint"), nullptr);
  EXPECT_EQ(loaded("hover_hint")->property("text").toString(), "Передача файлов не разрешена");
  win().set_fullscreen(true);
  EXPECT_FALSE(named("hover_hint")->property("active").toBool());
}

// The hint's place comes from positions that notify: when the toolbar moves
// (a wider window), the hint follows its button without a redraw trick.
TEST_F(SessionWindowTest, HoverHintFollowsItsButtonWhenTheToolbarMoves) {
  open(1400, 860);
  QQuickItem* button = named("fullscreen_button");
  ASSERT_NE(button, nullptr);
  auto button_x = [&] { return button->mapToScene(QPointF(0, 0)).x(); };
  const double before = button_x();
  EXPECT_DOUBLE_EQ(qw().property("hint_anchor_x").toDouble(), before);
  qw().resize(1800, 860);
  settle();
  ASSERT_NE(button_x(), before) << "the toolbar stays centred, so a wider window moves it";
  EXPECT_DOUBLE_EQ(qw().property("hint_anchor_x").toDouble(), button_x());
}

TEST_F(SessionWindowTest, ToolbarCollapsesByWidthCallAndCompactView) {
  namespace CallStatus = states::CallStatus;
  struct Case {
    int width;
    CallStatus::Value call_state;
    bool compact;
    std::set<std::string> hidden;
  };
  const std::set<std::string> view = {"monitor_button", "quality_button", "remote_sound_button"};
  const std::set<std::string> files = {"clipboard_button", "send_files_button", "send_folder_button"};
  auto both = [](std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {1250, CallStatus::NoCall, false, {}},
      {1199, CallStatus::NoCall, false, files},
      {1379, CallStatus::Running, false, view},
      {1380, CallStatus::Running, false, {}},
      {1600, CallStatus::NoCall, true, both(files, {"share_screen_button"})},
      {1600, CallStatus::Running, true, both(view, files)},
  };
  const char* const toolbar[] = {
      "control_button",      "their_screen_button", "monitor_button",      "quality_button", "clipboard_button",
      "send_files_button",   "send_folder_button",  "remote_sound_button", "call_button",    "sound_settings_button",
      "share_screen_button", "fullscreen_button",   "compact_view_button"};
  for (const auto& c : cases) {
    SessionWindowFacade& w = open(c.width, 860);
    w.set_call_state(c.call_state);
    w.set_compact_view(c.compact);
    settle();
    std::set<std::string> hidden;
    for (const char* n : toolbar) {
      if (!named(QString::fromUtf8(n))->property("shown").toBool()) hidden.insert(n);
    }
    EXPECT_EQ(hidden, c.hidden) << c.width << " call " << c.call_state << " compact " << c.compact;
    EXPECT_EQ(named("mic_button")->property("active").toBool(), c.call_state == CallStatus::Running);
  }
}

TEST_F(SessionWindowTest, TogglesWriteTheirPropertyThenReportIt) {
  SessionWindowFacade& w = open();
  with_frame();
  w.set_control_granted(true);
  w.set_clipboard_allowed(true);
  w.set_screen_exchange_supported(true);
  settle();
  QSignalSpy control(&w, &SessionWindowFacade::control_toggled);
  QSignalSpy watch(&w, &SessionWindowFacade::watch_their_screen_toggled);
  QSignalSpy clip(&w, &SessionWindowFacade::clipboard_sync_toggled);
  QSignalSpy compact(&w, &SessionWindowFacade::compact_view_toggled);
  QSignalSpy full(&w, &SessionWindowFacade::fullscreen_requested);
  QSignalSpy files(&w, &SessionWindowFacade::pick_files);

  click_item(named("control_button"));
  ASSERT_EQ(control.count(), 1);
  EXPECT_FALSE(control[0][0].toBool());
  EXPECT_FALSE(w.control_enabled());
  EXPECT_EQ(named("control_button")->property("label").toString(), "Управление выключено");
  click_item(named("clipboard_button"));
  ASSERT_EQ(clip.count(), 1);
  EXPECT_FALSE(clip[0][0].toBool());
  click_item(named("fullscreen_button"));
  ASSERT_EQ(full.count(), 1);
  EXPECT_TRUE(full[0][0].toBool());
  click_item(named("send_files_button"));  // files not allowed: no callback
  EXPECT_EQ(files.count(), 0);
  // "(звонок продолжится)" only while there is a call to go on.
  EXPECT_EQ(named("their_screen_button")->property("label").toString(), "Скрыть их экран");
  w.set_call_state(states::CallStatus::Running);
  settle();
  EXPECT_EQ(named("their_screen_button")->property("label").toString(), "Скрыть их экран (звонок продолжится)");
  w.set_call_state(states::CallStatus::NoCall);
  settle();
  click_item(named("their_screen_button"));
  ASSERT_EQ(watch.count(), 1);
  EXPECT_FALSE(watch[0][0].toBool());
  click_item(named("compact_view_button"));
  ASSERT_EQ(compact.count(), 1);
  EXPECT_TRUE(compact[0][0].toBool());
  EXPECT_TRUE(w.compact_view());
}

TEST_F(SessionWindowTest, ControlRequestCardByState) {
  struct Case {
    int state;
    const char* text;
    const char* button;  // nullptr: none
  };
  const Case cases[] = {
      {0, "Вы смотрите без управления", "Попросить управление"},
      {1, "Ждём ответа на том компьютере…", nullptr},
      {2, "В управлении отказали", "Попросить ещё раз"},
      {3, "Сейчас управление недоступно", "Попросить ещё раз"},
      {7, "Вы смотрите без управления", "Попросить управление"},
  };
  SessionWindowFacade& w = open();
  with_frame();
  w.set_control_requestable(true);
  QSignalSpy requests(&w, &SessionWindowFacade::request_control);
  for (const auto& c : cases) {
    w.set_control_request_state(static_cast<states::ControlRequest::Value>(c.state));
    settle();
    QQuickItem* card = loaded("control_request_card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(child(card, "status")->property("text").toString(), c.text) << c.state;
    QQuickItem* button = child(card, "request_button")->property("item").value<QQuickItem*>();
    EXPECT_EQ(button != nullptr, c.button != nullptr) << c.state;
    if (button != nullptr) EXPECT_EQ(button->property("label").toString(), c.button);
  }
  w.set_control_request_state(states::ControlRequest::Idle);
  settle();
  click_item(child(loaded("control_request_card"), "button"));
  EXPECT_EQ(requests.count(), 1);
  w.set_control_granted(true);
  settle();
  EXPECT_EQ(loaded("control_request_card"), nullptr);
}

TEST_F(SessionWindowTest, AdministratorAndLimitBannersTexts) {
  SessionWindowFacade& w = open();
  with_frame();
  w.set_input_state(states::InputApplied::LoginScreen);
  w.set_input_state_text("на том компьютере экран входа");
  settle();
  auto view_only = [&] { return loaded("view_only_card"); };
  EXPECT_EQ(child(view_only(), "text")->property("text").toString(), "Только просмотр: на том компьютере экран входа");
  EXPECT_EQ(child(view_only(), "admin_button")->property("item").value<QObject*>(), nullptr);
  w.set_admin_mode_offered(true);
  settle();
  QSignalSpy admin(&w, &SessionWindowFacade::request_admin_mode);
  QQuickItem* button = child(view_only(), "admin_button")->property("item").value<QQuickItem*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->property("label").toString(), "Режим администратора");
  click_item(child(button, "face"));
  EXPECT_EQ(admin.count(), 1);
  w.set_admin_mode_state(states::AdminMode::Entering);
  settle();
  button = child(view_only(), "admin_button")->property("item").value<QQuickItem*>();
  EXPECT_EQ(button->property("label").toString(), "Ждём ответа…");
  click_item(child(button, "face"));
  EXPECT_EQ(admin.count(), 1);

  w.set_admin_mode_state(states::AdminMode::NeedsControl);
  w.set_admin_mode_text("что-то другое");
  settle();
  EXPECT_EQ(child(loaded("admin_mode_notice"), "text")->property("text").toString(),
            "В режиме администратора отказали");

  w.set_time_limit_seconds(90);
  w.set_shared_window_title("Отчёт");
  settle();
  EXPECT_EQ(child(loaded("time_limit_banner"), "text")->property("text").toString(),
            "Сеанс закроется через 90 с (лимит времени сеанса)");
  EXPECT_EQ(child(loaded("shared_window_banner"), "text")->property("text").toString(),
            "Показывают окно «Отчёт» · управление недоступно");
  QSignalSpy extend(&w, &SessionWindowFacade::extend_session);
  click_item(child(loaded("time_limit_banner"), "extend"));
  EXPECT_EQ(extend.count(), 1);
}

TEST_F(SessionWindowTest, PausedFramePulsesEvery2200Ms) {
  SessionWindowFacade& w = open();
  with_frame();
  w.set_control_granted(true);
  w.set_host_has_mouse(true);
  settle();
  QQuickItem* pulse = child(loaded("control_paused_banner"), "pulse");
  ASSERT_NE(pulse, nullptr);
  EXPECT_NEAR(pulse->opacity(), 0.45, 0.02);
  advance(1100);
  EXPECT_NEAR(pulse->opacity(), 1.0, 0.02);
  advance(1100);
  EXPECT_NEAR(pulse->opacity(), 0.45, 0.02);
  EXPECT_EQ(named("row_control")->property("value").toString(), "На паузе");
}

TEST_F(SessionWindowTest, PointerButtonsWheelAndLocalZoom) {
  SessionWindowFacade& w = open();
  with_frame();
  settle();
  QQuickItem* touch = named("picture_touch");
  QSignalSpy moved(&w, &SessionWindowFacade::pointer_moved);
  QSignalSpy buttons(&w, &SessionWindowFacade::mouse_button);
  QSignalSpy wheel(&w, &SessionWindowFacade::wheel_scrolled);
  const QPoint mid = centre(touch);
  QTest::mousePress(&qw(), Qt::RightButton, Qt::NoModifier, mid);
  QTest::mouseRelease(&qw(), Qt::RightButton, Qt::NoModifier, mid);
  settle();
  ASSERT_GE(moved.count(), 1);
  EXPECT_NEAR(moved[0][0].toDouble(), 0.5, 0.01);
  EXPECT_NEAR(moved[0][1].toDouble(), 0.5, 0.01);
  ASSERT_EQ(buttons.count(), 2);
  EXPECT_EQ(buttons[0][0].toInt(), 2);
  EXPECT_TRUE(buttons[0][1].toBool());
  EXPECT_FALSE(buttons[1][1].toBool());

  auto send_wheel = [&](int dy, Qt::KeyboardModifiers mods) {
    QWheelEvent ev(QPointF(mid), QPointF(qw().mapToGlobal(mid)), QPoint(), QPoint(0, dy), Qt::NoButton, mods,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&qw(), &ev);
    settle();
  };
  send_wheel(120, Qt::NoModifier);
  ASSERT_EQ(wheel.count(), 1);
  EXPECT_EQ(wheel[0][1].toDouble(), 120);
  send_wheel(120, Qt::ControlModifier);
  EXPECT_EQ(wheel.count(), 1);
  EXPECT_DOUBLE_EQ(w.zoom(), 1.25);
  ASSERT_NE(loaded("zoom_reset"), nullptr);
  EXPECT_EQ(child(loaded("zoom_reset"), "text")->property("text").toString(), "125 % · Ctrl + колёсико");
  click_item(child(loaded("zoom_reset"), "reset"));
  EXPECT_DOUBLE_EQ(w.zoom(), 1.0);
}

TEST_F(SessionWindowTest, PictureFrameFollowsTheFacadeGeometry) {
  SessionWindowFacade& w = open(1400, 860);
  with_frame(640, 360);
  settle();
  const ui::SessionGeometry g = ui::session_geometry({1400, 860, 640, 360});
  QQuickItem* frame = named("picture_frame");
  const QPointF at = frame->mapToScene(QPointF(0, 0));
  EXPECT_DOUBLE_EQ(at.x(), g.picture_x);
  EXPECT_DOUBLE_EQ(at.y(), g.picture_y);
  EXPECT_DOUBLE_EQ(frame->width(), g.picture_width);
  EXPECT_DOUBLE_EQ(w.picture_height(), g.picture_height);
  EXPECT_EQ(w.clock_text(), "00:00:00");
  advance(3000);
  EXPECT_EQ(w.clock_text(), "00:00:03");
}

TEST_F(SessionWindowTest, Screenshots) {
  auto fill = [&](SessionWindowFacade& w) {
    w.set_peer_name("Офис 123 456 789");
    w.set_header_detail("987 654 321");
    w.set_verification_code("4711 0815");
    w.set_connection_text("Прямое соединение P2P");
    w.set_fps_text("60");
    w.set_bitrate_text("37,2");
    w.set_latency_text("41");
    w.set_resolution_text("1920×1080");
    w.set_control_granted(true);
    w.set_control_status_text("Разрешено");
    w.set_clipboard_allowed(true);
    w.set_clipboard_status_text("Разрешено");
    w.set_link_details("1920 × 1080 · H.264");
    w.set_chat_available(true);
  };
  QList<QPair<QString, QImage>> views;
  {
    SessionWindowFacade& w = open(1440, 860);
    fill(w);
    with_frame();
    views << qMakePair(QStringLiteral("обычный"), grab_window());
  }
  {
    SessionWindowFacade& w = open(1100, 700);
    fill(w);
    w.set_compact_view(true);
    with_frame();
    views << qMakePair(QStringLiteral("компактный"), grab_window());
  }
  {
    SessionWindowFacade& w = open(1280, 720);
    fill(w);
    w.set_fullscreen(true);
    with_frame();
    views << qMakePair(QStringLiteral("полный экран"), grab_window());
  }
  save_shot(QStringLiteral("session_window_views"), montage(views));

  struct Overlay {
    const char* name;
    std::function<void(SessionWindowFacade&)> set;
  };
  const Overlay overlays[] = {
      {"ждём картинку", [](SessionWindowFacade& w) { w.set_frame_width(0); }},
      {"экран скрыт", [](SessionWindowFacade& w) { w.set_watch_their_screen(false); }},
      {"просьба управления",
       [](SessionWindowFacade& w) {
         w.set_control_granted(false);
         w.set_control_requestable(true);
         w.set_control_request_state(states::ControlRequest::Refused);
       }},
      {"только просмотр",
       [](SessionWindowFacade& w) {
         w.set_input_state(states::InputApplied::LockedScreen);
         w.set_input_state_text("экран входа");
         w.set_admin_mode_offered(true);
       }},
      {"режим администратора", [](SessionWindowFacade& w) { w.set_admin_mode_state(states::AdminMode::On); }},
      {"отказ администратора", [](SessionWindowFacade& w) { w.set_admin_mode_state(states::AdminMode::NeedsControl); }},
      {"лимит и окно",
       [](SessionWindowFacade& w) {
         w.set_time_limit_seconds(90);
         w.set_shared_window_title("Отчёт.xlsx");
       }},
      {"пауза", [](SessionWindowFacade& w) { w.set_host_has_mouse(true); }},
      {"масштаб и защита",
       [](SessionWindowFacade& w) {
         w.set_zoom(2.0);
         w.set_peer_protected_display(true);
         w.set_my_share_status_text("Собеседник открывает ваш экран…");
       }},
      {"отдельное окно", [](SessionWindowFacade& w) { w.set_screen_detached(true); }},
      {"только файлы",
       [](SessionWindowFacade& w) {
         w.set_frame_width(0);
         w.set_screen_not_transmitted(true);
       }},
  };
  QList<QPair<QString, QImage>> shots;
  int row = 0;
  for (const auto& o : overlays) {
    SessionWindowFacade& w = open(1280, 800);
    fill(w);
    with_frame();
    o.set(w);
    shots << qMakePair(QString::fromUtf8(o.name), grab_window());
    if (shots.size() == 3) {
      save_shot(QStringLiteral("session_window_overlays_%1").arg(++row), montage(shots));
      shots.clear();
    }
  }
  if (!shots.isEmpty()) save_shot(QStringLiteral("session_window_overlays_%1").arg(++row), montage(shots));
}

TEST_F(UiTest, RemoteControlBannerTakesControlBack) {
  host(R"(RemoteControlBanner { objectName: "banner"; x: 10; y: 10; width: 400 })", 420, 80);
  settle();
  QSignalSpy take(item("banner"), SIGNAL(take_back_control()));
  click(child(item("banner"), "take_back"));
  EXPECT_EQ(take.count(), 1);
  EXPECT_EQ(item("banner")->height(), 56);
  save_shot(QStringLiteral("remote_control_banner"), grab());
}
