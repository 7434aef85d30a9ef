// The session window's QML over its facade: which conditional parts exist,
// the toolbar at its widths, toggles and their callbacks, the overlays'
// texts, the pointer and wheel on the picture, the pulse, and screenshots.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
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
namespace ui_states = zavc::ui;
using namespace zavc::ui::test;

namespace {

// Red grows from left to right and green from top to bottom, so a shifted, mirrored or cropped
// picture can be told in a screenshot. At a width of 1920 red runs from 30 to 149, since 1919 *
// 120 / 1920 gives 119 in whole numbers. A zero width or height draws nothing and never reaches
// the division.
QImage test_picture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(30 + x * 120 / w, 70 + y * 100 / h, 140));
  }
  return img;
}

// Drives a real session window through its facade. A test calls open() first, sets state on the
// facade, lets it settle, then looks items up by object name and reads their properties or clicks
// at their place in the window. The facade and the window belong to window_, so win() and qw() may
// be used only while it is set.
class SessionWindowTest : public UiTest {
 protected:
  // Adds two checks to each test of this fixture that opened a window: no text item may be in a
  // format other than plain text, and no text may be outside the theme's font. Qt's default text
  // format detects markup, so a peer's name or a window title could otherwise be rendered as rich
  // text. Only the last opened window is examined, as open() drops earlier ones without these
  // checks.
  void TearDown() override {
    if (window_) {
      QStringList markup;
      walk([&](QObject* o) {
        if (o->inherits("QQuickText") && o->property("textFormat").toInt() != int(Qt::PlainText)) {
          markup << o->property("text").toString();
        }
      });
      EXPECT_TRUE(markup.isEmpty()) << markup.join('\n').toStdString();
      const QStringList fonts = zavc::ui::test::texts_off_theme_font(qw());
      EXPECT_TRUE(fonts.isEmpty()) << "in the system's font:\n" << fonts.join('\n').toStdString();
    }
    window_.reset();
    UiTest::TearDown();
  }

  // Replaces the current window, so a test may call it once per case. The old window is dropped
  // and the events it leaves are settled before the next is created. References and item pointers
  // taken from an earlier call are dead afterwards, which is why the loops below fetch the facade
  // anew on each round.
  SessionWindowFacade& open(int width = 1400, int height = 860) {
    window_.reset();
    settle();
    auto made = SessionWindowHandle::create();
    if (!made) {
      ADD_FAILURE() << made.error().full();
      // ADD_FAILURE only records the failure and lets the code run on. The method has to return a
      // reference, and with no window there is nothing to refer to.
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

  // Each object once: an item inside a Flickable is its content item's
  // child and the Flickable's object both.
  void walk(const std::function<void(QObject*)>& fn) {
    // Goes depth first through two trees at once: QObject children, which include pop-ups and
    // other non-visual objects, and visual children whose QObject parent is somebody else. The
    // parent test skips most repeats, and the set catches an item reached by both routes. An
    // object is passed to fn before its children, and the lookups below depend on that order.
    QSet<QObject*> seen;
    std::function<void(QObject*)> visit = [&](QObject* o) {
      if (seen.contains(o)) return;
      seen.insert(o);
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
  // Gives the first item of that name in walk() order, or null if there is none. An object of the
  // same name that is not an item fails the cast and the search goes on. Many callers use the
  // result unchecked, so renaming an object in the QML brings a crash here rather than a failed
  // expectation.
  QQuickItem* named(const QString& name) {
    QQuickItem* found = nullptr;
    walk([&](QObject* o) {
      if (!found && o->objectName() == name) found = qobject_cast<QQuickItem*>(o);
    });
    return found;
  }
  // Pop-ups are objects, not items; the last one of a name is the newest.
  QObject* popup(const QString& name) {
    QObject* found = nullptr;
    walk([&](QObject* o) {
      // The class test keeps out other objects that carry the same name, and overwriting on each
      // match is what makes the last one win.
      if (o->objectName() == name && o->inherits("QQuickPopup")) found = o;
    });
    return found;
  }
  // Counts the pop-ups still in the object tree, open or not, so a closed one that was not
  // destroyed shows up as a surplus.
  int popups_named(const QString& name) {
    int n = 0;
    walk([&](QObject* o) { n += o->objectName() == name && o->inherits("QQuickPopup"); });
    return n;
  }
  // An item named `name` inside a pop-up.
  QQuickItem* in_popup(QObject* p, const QString& name) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* i) {
      if (!found && i->objectName() == name) found = i;
      for (QQuickItem* c : i->childItems()) visit(c);
    };
    // The search starts at the pop-up's content item and follows visual children alone. A pop-up
    // without a content item gives null, the same as a name that is not found.
    if (auto* content = p->property("contentItem").value<QQuickItem*>()) visit(content);
    return found;
  }
  // Null means either that no such Loader exists or that it holds nothing at the moment. Tests use
  // it for "the part is not shown"; active_parts() is the one that tells the two apart.
  QQuickItem* loaded(const QString& part) {
    QQuickItem* loader = named(part);
    return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
  }
  // The window's conditional parts: each a Loader named by what it holds.
  std::set<std::string> active_parts() {
    // Bindings and Loaders have to catch up with the facade's new values before their state is
    // read.
    settle();
    // A conditional part that is not listed here is not checked by the test of conditions, so a
    // new Loader in the window needs its name added.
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
      // A missing Loader is a failure of its own. Without this check a renamed part would look
      // like one that is merely inactive.
      EXPECT_NE(loader, nullptr) << n;
      if (loader && loader->property("active").toBool()) out.insert(n);
    }
    return out;
  }
  // Turns a point of the item into window coordinates, rounded to whole pixels. A negative x
  // stands for "no point given" and selects the middle; y is not looked at for that decision.
  QPoint centre(QQuickItem* item, QPointF at = {-1, -1}) {
    if (at.x() < 0) at = QPointF(item->width() / 2, item->height() / 2);
    return item->mapToScene(at).toPoint();
  }
  // The click goes to the window at the item's place, not to the item itself. Whatever lies on top
  // there receives it, so an item that is covered, hidden or inert behaves as it would for a user.
  void click_item(QQuickItem* item) {
    QTest::mouseClick(&qw(), Qt::LeftButton, Qt::NoModifier, centre(item));
    settle();
  }
  void hover(QQuickItem* item) {
    QTest::mouseMove(&qw(), centre(item));
    settle();
  }
  // Settles first, so that the image shows the latest state. Some tests throw the image away and
  // call this for the rendering alone, before they measure a pop-up.
  QImage grab_window() {
    settle();
    return qw().grabWindow();
  }
  // The image and its size are separate properties, and all three have to agree. The layout
  // follows the two numbers, so tests that need no pixels may set those alone. It does not settle;
  // the caller does that once its other values are set.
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
  // The frame size is enough to count as having a picture: with it placeholder_caption goes and
  // pip_toggle comes, though no image was set.
  auto frame = [](SessionWindowFacade& w) {
    w.set_frame_width(1920);
    w.set_frame_height(1080);
  };
  // Each entry gives the complete set of active parts, so a part that turns up unasked fails the
  // case just as a missing one does.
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
         // Control is granted here and yet cannot act, because the screen there is locked. That
         // combination calls for view_only_card rather than control_request_card.
         w.set_control_granted(true);
         w.set_input_state(ui_states::InputApplied::LockedScreen);
         w.set_input_state_text("экран заблокирован");
       },
       {"pip_toggle", "view_only_card"}},
      {"administrator mode on",
       [&](SessionWindowFacade& w) {
         frame(w);
         // The reason text is set as in the case before, but with the mode on the bar is expected
         // alone, without view_only_card.
         w.set_input_state_text("экран заблокирован");
         w.set_admin_mode_state(ui_states::AdminMode::On);
       },
       {"pip_toggle", "admin_mode_bar"}},
      {"administrator mode refused",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_admin_mode_state(ui_states::AdminMode::NeedsControl);
       },
       {"pip_toggle", "admin_mode_notice"}},
      {"administrator note while off",
       [&](SessionWindowFacade& w) {
         // A text alone raises the notice, with the mode's state left at its default.
         frame(w);
         w.set_admin_mode_text("только на Windows");
       },
       {"pip_toggle", "admin_mode_notice"}},
      {"time limit 120",
       [&](SessionWindowFacade& w) {
         frame(w);
         // Together with the next case this fixes the limit: at 120 seconds left the banner is
         // there, at 121 it is not yet.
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
         // Control could be asked for, but with one window shared control_request_card stays away
         // and the banner takes its place.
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
         // All three flags matter: with the drag alone, as in the next case, drop_refusal appears
         // instead.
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
         // A running call replaces the caption of the empty picture area with call_panel, as no
         // frame has arrived in this case.
         w.set_call_state(ui_states::CallStatus::Running);
         w.set_call_status_text("Идёт");
         w.call_participants().set_rows({{"482 913 053", "", false}});
       },
       {"mic_button", "add_participant_button", "call_panel", "call_row", "call_participants"}},
      {"transfers and code",
       [](SessionWindowFacade& w) {
         w.file_transfers().set_rows({{"1,0 МБ из 2,0 МБ", "отчёт.pdf", 0.5f, 0}});
         w.set_verification_code("4711");
       },
       {"placeholder_caption", "file_transfers", "verification_code_badge"}},
      {"full screen",
       [](SessionWindowFacade& w) { w.set_fullscreen(true); },
       {"placeholder_caption", "fullscreen_exit_bar"}},
      {"their screen hidden",
       [&](SessionWindowFacade& w) {
         frame(w);
         // A frame is present but its owner is not being watched, so the status part replaces
         // everything tied to the picture, pip_toggle included.
         w.set_watch_their_screen(false);
       },
       {"remote_screen_status"}},
      {"paused there",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_remote_screen_state(ui_states::ShareStatus::Paused);
       },
       {"remote_screen_status"}},
      {"separate window",
       [&](SessionWindowFacade& w) {
         frame(w);
         w.set_screen_detached(true);
       },
       {"detached_notice"}},
  };
  // A new window per case keeps one case's settings from reaching the next, so the setters need
  // not be undone.
  for (const auto& c : cases) {
    SessionWindowFacade& w = open();
    c.set(w);
    EXPECT_EQ(active_parts(), c.parts) << c.name;
  }
}

// File transfer is off by default, so the hint gives the reason instead of the button's action.
// Going to full screen must drop the hint even though the pointer has not moved off the button.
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
  // Reads the place afresh at each call, as the value from before the resize is exactly what must
  // change.
  auto button_x = [&] { return button->mapToScene(QPointF(0, 0)).x(); };
  const double before = button_x();
  // The window's own anchor property is compared with the button's left edge in scene coordinates.
  // The test moves no pointer, so it checks the anchor and not the hint's text.
  EXPECT_DOUBLE_EQ(qw().property("hint_anchor_x").toDouble(), before);
  qw().resize(1800, 860);
  settle();
  // Guards the comparison below: if the toolbar had stayed put, an anchor that never updates would
  // pass as well.
  ASSERT_NE(button_x(), before) << "the toolbar stays centred, so a wider window moves it";
  EXPECT_DOUBLE_EQ(qw().property("hint_anchor_x").toDouble(), button_x());
}

// Buttons give way in groups. Without a call the file group is gone at 1199 px and present at
// 1250. In a call the view group goes first, at 1379 but not at 1380. Compact view hides the file
// group even at 1600 px, along with the share button when there is no call or the view group when
// there is one.
TEST_F(SessionWindowTest, ToolbarCollapsesByWidthCallAndCompactView) {
  namespace CallStatus = ui_states::CallStatus;
  struct Case {
    int width;
    CallStatus::Value call_state;
    bool compact;
    std::set<std::string> hidden;
  };
  const std::set<std::string> view = {"monitor_button", "quality_button", "remote_sound_button"};
  const std::set<std::string> files = {"clipboard_button", "send_files_button", "send_folder_button"};
  // Takes the first set by value, so the union is built in a copy and the two groups stay as they
  // are for the other cases.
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
    // The call and compact states are set after the window is up, so the toolbar has to collapse
    // on a change and not just on creation.
    w.set_call_state(c.call_state);
    w.set_compact_view(c.compact);
    settle();
    std::set<std::string> hidden;
    for (const char* n : toolbar) {
      // Reads the button's own "shown" property, the toolbar's decision, and names the hidden
      // buttons in the failure message through the set.
      if (!named(QString::fromUtf8(n))->property("shown").toBool()) hidden.insert(n);
    }
    EXPECT_EQ(hidden, c.hidden) << c.width << " call " << c.call_state << " compact " << c.compact;
    // The microphone button is a Loader and not one of the collapsing buttons: it follows the call
    // state at every width and in compact view.
    EXPECT_EQ(named("mic_button")->property("active").toBool(), c.call_state == CallStatus::Running);
  }
}

// One window serves the whole test, so the order of the clicks matters: each starts from the state
// the earlier ones left. The expectations read both the facade's property and the signal's
// argument, which carries the new value.
TEST_F(SessionWindowTest, TogglesWriteTheirPropertyThenReportIt) {
  SessionWindowFacade& w = open();
  with_frame();
  // These grants make the control, clipboard and screen buttons usable. File transfer is left out
  // on purpose of the check further down, where its button must stay silent.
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
  // Control is enabled from the start, so the first click switches it off.
  EXPECT_FALSE(control[0][0].toBool());
  EXPECT_FALSE(w.control_enabled());
  EXPECT_EQ(named("control_button")->property("label").toString(), "Управление выключено");
  click_item(named("clipboard_button"));
  ASSERT_EQ(clip.count(), 1);
  EXPECT_FALSE(clip[0][0].toBool());
  click_item(named("fullscreen_button"));
  ASSERT_EQ(full.count(), 1);
  // The argument asks for full screen. The window is not expected to be in it at this point, as
  // only the request is checked.
  EXPECT_TRUE(full[0][0].toBool());
  click_item(named("send_files_button"));  // files not allowed: no callback
  EXPECT_EQ(files.count(), 0);
  // "(звонок продолжится)" only while there is a call to go on.
  EXPECT_EQ(named("their_screen_button")->property("label").toString(), "Скрыть их экран");
  w.set_call_state(ui_states::CallStatus::Running);
  settle();
  EXPECT_EQ(named("their_screen_button")->property("label").toString(), "Скрыть их экран (звонок продолжится)");
  // The call is ended again so that the click below is made in the same state as the first label
  // check.
  w.set_call_state(ui_states::CallStatus::NoCall);
  settle();
  click_item(named("their_screen_button"));
  ASSERT_EQ(watch.count(), 1);
  EXPECT_FALSE(watch[0][0].toBool());
  click_item(named("compact_view_button"));
  ASSERT_EQ(compact.count(), 1);
  EXPECT_TRUE(compact[0][0].toBool());
  EXPECT_TRUE(w.compact_view());
}

// The show-my-screen button: usable with a peer that takes screens and a
// window that can show this one; where it cannot (no peer key, a closed
// window) it is inert and says so.
TEST_F(SessionWindowTest, MyScreenButtonIsInertWhereThisScreenCannotBeShown) {
  // A single spy and a single window serve all the cases, and both inputs are set anew in each, so
  // nothing carries over.
  SessionWindowFacade& w = open();
  with_frame();
  QSignalSpy share(&w, &SessionWindowFacade::screen_share_clicked);
  struct Case {
    // The first flag is about the peer and the second about this side. Either one missing makes
    // the button inert, with a label of its own for each reason.
    bool exchange, shareable;
    const char* label;
  } cases[] = {
      {true, true, "Начать демонстрацию моего экрана"},
      {true, false, "Демонстрация своего экрана здесь недоступна"},
      {false, true, "Демонстрация своего экрана — с версии 0.18 там"},
  };
  for (const Case& c : cases) {
    w.set_screen_exchange_supported(c.exchange);
    w.set_my_screen_shareable(c.shareable);
    settle();
    QQuickItem* button = named("share_screen_button");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("usable").toBool(), c.exchange && c.shareable) << c.label;
    EXPECT_EQ(button->property("label").toString(), c.label);
    // Earlier clicks are forgotten here, so the count below is that of this case's click alone: 1
    // when both flags are set, otherwise 0.
    share.clear();
    click_item(button);
    EXPECT_EQ(share.count(), c.exchange && c.shareable ? 1 : 0) << c.label;
  }
}

// The bar of the full-screen view: the pointer switches control while the
// host grants it (and is dim and inert while it does not), the next button
// leaves full screen, the red one disconnects or ends a call-only session's
// call; the bar is centred and as wide as its red button plus 104.
TEST_F(SessionWindowTest, FullScreenBarButtonsAct) {
  // The width of 1400 returns below in the check that the bar is centred, so the two must change
  // together.
  SessionWindowFacade& w = open(1400, 860);
  with_frame();
  w.set_control_granted(true);
  w.set_control_enabled(true);
  w.set_fullscreen(true);
  settle();
  QQuickItem* bar = loaded("fullscreen_exit_bar");
  ASSERT_NE(bar, nullptr);
  // Looks among the bar's direct children only, so the buttons must not be wrapped in another
  // item.
  auto in_bar = [bar](const char* name) {
    for (QQuickItem* c : bar->childItems())
      if (c->objectName() == QLatin1String(name)) return c;
    // The cast gives both return statements the same type, without which the lambda's return type
    // could not be deduced.
    return static_cast<QQuickItem*>(nullptr);
  };
  QQuickItem* control = in_bar("control");
  QQuickItem* exit = in_bar("exit");
  QQuickItem* red = in_bar("disconnect");
  ASSERT_TRUE(control && exit && red);
  EXPECT_DOUBLE_EQ(bar->width(), red->width() + 104);
  // The bar's x is in its parent's coordinates. A bar of 300 px would have to stand at (1400 -
  // 300) / 2 = 550.
  EXPECT_DOUBLE_EQ(bar->x(), (1400 - bar->width()) / 2);
  QSignalSpy toggled(&w, &SessionWindowFacade::control_toggled);
  QSignalSpy full(&w, &SessionWindowFacade::fullscreen_requested);
  QSignalSpy gone(&w, &SessionWindowFacade::disconnect);
  // The icon is taken as the last visual child of the control button, so a child added after it in
  // the QML breaks this. The colour is read anew at each call.
  auto icon_colour = [&] { return control->childItems().constLast()->property("color").value<QColor>(); };

  // Off, then on again: each click writes the switch, then reports it.
  EXPECT_EQ(icon_colour(), QColor("#F2B53A"));
  click_item(control);
  click_item(control);
  ASSERT_EQ(toggled.count(), 2);
  EXPECT_FALSE(toggled[0][0].toBool());
  EXPECT_TRUE(toggled[1][0].toBool());
  EXPECT_TRUE(w.control_enabled());

  // Not granted: dim, no fill under the pointer, a click changes nothing.
  w.set_control_granted(false);
  settle();
  // The pointer is put on the button first; otherwise the missing fill would say nothing about
  // hovering.
  hover(control);
  EXPECT_EQ(icon_colour(), QColor("#4A5058"));
  EXPECT_EQ(control->property("color").value<QColor>().alpha(), 0);
  click_item(control);
  EXPECT_EQ(toggled.count(), 2);
  // Losing the grant dims the button but leaves the switch as the user set it.
  EXPECT_TRUE(w.control_enabled());

  click_item(exit);
  ASSERT_EQ(full.count(), 1);
  EXPECT_FALSE(full[0][0].toBool());

  EXPECT_EQ(red->property("caption").toString(), "Отключиться");
  // The longer caption for a call makes the red button wider, and the bar has to grow with it. The
  // width is kept as a number, since the bar itself changes.
  const double narrow = bar->width();
  w.set_call_session_active(true);
  settle();
  EXPECT_EQ(red->property("caption").toString(), "Завершить звонок");
  EXPECT_GT(bar->width(), narrow);
  click_item(red);
  // The red button sends the same signal whichever caption it wears, so telling a call's end from
  // a disconnect is left to the receiver.
  EXPECT_EQ(gone.count(), 1);
}

// State 1 is the only one without a button, because an answer is awaited. State 7, which matches
// none of the others, must read like state 0 instead of leaving the card blank.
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
    w.set_control_request_state(static_cast<ui_states::ControlRequest::Value>(c.state));
    settle();
    QQuickItem* card = loaded("control_request_card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(child(card, "status")->property("text").toString(), c.text) << c.state;
    // The button sits in a Loader inside the card. An absent button means that the Loader has no
    // item, not that the item is hidden.
    QQuickItem* button = child(card, "request_button")->property("item").value<QQuickItem*>();
    EXPECT_EQ(button != nullptr, c.button != nullptr) << c.state;
    if (button != nullptr) {
      EXPECT_EQ(button->property("label").toString(), c.button);
    }
  }
  // Returns to the idle state, as the table ended on 7, and then presses the real button.
  w.set_control_request_state(ui_states::ControlRequest::Idle);
  settle();
  click_item(child(loaded("control_request_card"), "button"));
  EXPECT_EQ(requests.count(), 1);
  // The grant alone must remove the card: control_requestable is still true at this point.
  w.set_control_granted(true);
  settle();
  EXPECT_EQ(loaded("control_request_card"), nullptr);
}

TEST_F(SessionWindowTest, AdministratorAndLimitBannersTexts) {
  SessionWindowFacade& w = open();
  with_frame();
  w.set_input_state(ui_states::InputApplied::LoginScreen);
  w.set_input_state_text("на том компьютере экран входа");
  settle();
  // Looks the card up at each use, since a state change may replace what a Loader holds.
  auto view_only = [&] { return loaded("view_only_card"); };
  // The card puts its own "view only" words before the text from the facade.
  EXPECT_EQ(child(view_only(), "text")->property("text").toString(), "Только просмотр: на том компьютере экран входа");
  // Without an offer the button's Loader stays empty. The offer made next is what fills it.
  EXPECT_EQ(child(view_only(), "admin_button")->property("item").value<QObject*>(), nullptr);
  w.set_admin_mode_offered(true);
  settle();
  QSignalSpy admin(&w, &SessionWindowFacade::request_admin_mode);
  QQuickItem* button = child(view_only(), "admin_button")->property("item").value<QQuickItem*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->property("label").toString(), "Режим администратора");
  click_item(child(button, "face"));
  EXPECT_EQ(admin.count(), 1);
  w.set_admin_mode_state(ui_states::AdminMode::Entering);
  settle();
  // Fetched again after the change of state; the pointer from before may belong to an item that is
  // gone.
  button = child(view_only(), "admin_button")->property("item").value<QQuickItem*>();
  EXPECT_EQ(button->property("label").toString(), "Ждём ответа…");
  click_item(child(button, "face"));
  // Still one request: while the answer is awaited, the button is there with another label but a
  // click does nothing.
  EXPECT_EQ(admin.count(), 1);

  w.set_admin_mode_state(ui_states::AdminMode::NeedsControl);
  // For a refusal the notice has fixed words, so this text must not appear in it. Contrast the
  // case with the mode off, where the text alone raises the notice.
  w.set_admin_mode_text("что-то другое");
  settle();
  EXPECT_EQ(child(loaded("admin_mode_notice"), "text")->property("text").toString(),
            "В режиме администратора отказали");

  // The two banners are checked together, so they must be able to stand at the same time. The
  // seconds appear as given: 90 is not turned into minutes.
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

// While the host shows one window its two notices say so in full, and the
// banner with its title stays above it, off its first line: at the least
// size, a usual one, maximised, compact and full screen, and for a window
// taller than wide. A title too long for the room ends in an ellipsis.
TEST_F(SessionWindowTest, TheShownWindowsNoticesStayOffItAndWhole) {
  // Long enough to need cutting in the smaller windows, yet expected in full at 1920 px. Both
  // outcomes are checked from this one string.
  const QString title = QStringLiteral("Квартальный отчёт о продажах по всем регионам за 2026 год — LibreOffice Calc");
  struct Case {
    const char* what;
    int width, height, frame_width, frame_height;
    bool compact = false, fullscreen = false;
  } cases[] = {
      {"the least size", 900, 540, 604, 394},
      {"1280 × 800", 1280, 800, 604, 394},
      {"maximised on 1080 lines", 1920, 1050, 604, 394},
      {"a tall window", 900, 540, 400, 900},
      {"compact", 1100, 700, 604, 394, true},
      {"full screen", 1280, 720, 1280, 720, false, true},
  };
  // Maps an item's box into the scene, because the boxes compared below belong to items with
  // different parents.
  const auto rect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionWindowFacade& w = open(c.width, c.height);
    w.set_compact_view(c.compact);
    w.set_fullscreen(c.fullscreen);
    // The frame has the shared window's shape. The tall one of 400 × 900 leaves a narrow picture,
    // and the notices must not be held to its width.
    with_frame(c.frame_width, c.frame_height);
    w.set_shared_window_title(title);
    // This state brings view_only_card, so that the card and the title's banner are on screen
    // together.
    w.set_input_state(ui_states::InputApplied::OneWindow);
    w.set_input_state_text("показывают одно окно — управлять им нельзя");
    settle();
    const QRectF area = rect(named("screen_area"));
    const QRectF picture = rect(named("picture_frame"));
    QQuickItem* banner = loaded("shared_window_banner");
    QQuickItem* card = loaded("view_only_card");
    ASSERT_TRUE(banner && card);
    const QRectF b = rect(banner);
    // Touching is allowed, overlapping is not: the banner's lower edge may equal the picture's
    // upper edge.
    EXPECT_LE(b.bottom(), picture.top()) << "over the window's first line";
    EXPECT_GE(b.top(), area.top());
    EXPECT_GE(b.left(), area.left());
    EXPECT_LE(b.right(), area.right());
    QQuickItem* line = child(banner, "text");
    const QRectF t = rect(line);
    EXPECT_GE(t.left(), b.left()) << "runs past the banner";
    EXPECT_LE(t.right(), b.right()) << "runs past the banner";
    const QString text = line->property("text").toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Показывают окно «"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("» · управление недоступно"))) << text.toStdString();
    // The title has to be shortened within the string, between the quotation marks. If the text
    // item did the cutting, the ending that says control is unavailable would be lost first, and
    // that is what "truncated" would reveal.
    EXPECT_FALSE(line->property("truncated").toBool()) << text.toStdString();
    if (c.width == 1920) EXPECT_TRUE(text.contains(title)) << "room for the whole title";
    const QRectF k = rect(card);
    EXPECT_GE(k.left(), area.left());
    EXPECT_LE(k.right(), area.right());
    EXPECT_FALSE(child(card, "text")->property("truncated").toBool());
  }
}

// The window's least size holds what it shows: the toolbar keeps 10 px
// from the session buttons with every button a session may offer, and the
// control-paused card keeps its lines inside, within the screen area, over
// a wide picture and a tall one.
TEST_F(SessionWindowTest, AtItsLeastSizeNothingRunsPastItsBox) {
  const auto rect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
  // Lets an edge stick out by a hundredth of a pixel, as scaled and centred items end up at
  // fractional places.
  const auto inside = [](const QRectF& outer, const QRectF& inner) {
    return inner.left() >= outer.left() - 0.01 && inner.right() <= outer.right() + 0.01 &&
           inner.top() >= outer.top() - 0.01 && inner.bottom() <= outer.bottom() + 0.01;
  };
  struct Case {
    const char* what;
    ui_states::CallStatus::Value call;
    bool call_only;
    int frame_width, frame_height;
  } cases[] = {
      {"no call", ui_states::CallStatus::NoCall, false, 1920, 1080},
      {"in a call", ui_states::CallStatus::Running, false, 1920, 1080},
      {"a call window being answered", ui_states::CallStatus::Asking, true, 1920, 1080},
      {"a tall picture", ui_states::CallStatus::NoCall, false, 400, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionWindowFacade& w = open(900, 540);
    // Ties the test to the window's declared minimum. If that changes, this stops the test instead
    // of letting it measure a size that is no longer the least.
    ASSERT_EQ(qw().minimumSize(), QSize(900, 540));
    // Each of these settings makes a button or a part usable, so that the toolbar is as full as
    // this size has to bear.
    w.set_calls_supported(true);
    w.set_screen_exchange_supported(true);
    w.set_my_screen_shareable(true);
    w.set_file_transfer_allowed(true);
    w.set_folders_supported(true);
    w.set_clipboard_allowed(true);
    w.set_monitors({"Монитор 1", "Монитор 2"});
    w.set_call_only(c.call_only);
    w.set_call_state(c.call);
    w.set_control_granted(true);
    w.set_control_enabled(true);
    // With control granted and enabled, the owner's mouse brings up the control-paused card that
    // is measured below.
    w.set_host_has_mouse(true);
    with_frame(c.frame_width, c.frame_height);
    settle();
    const QRectF toolbar = rect(named("toolbar"));
    // The row of session buttons has no name used here, so it is reached as the parent of the
    // disconnect button.
    const QRectF buttons = rect(named("disconnect_button")->parentItem());
    EXPECT_LE(toolbar.right() + 10, buttons.left() + 0.01);
    if (c.call_only) continue;  // no picture during the call
    QQuickItem* card = child(loaded("control_paused_banner"), "card");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(inside(rect(named("fit_box")), rect(card)));
    for (const char* name : {"title", "body"}) {
      QQuickItem* line = child(card, name);
      EXPECT_TRUE(inside(rect(card), rect(line))) << name;
      // An item's box can lie inside the card while its text is painted past it, so the drawn
      // width is compared with the line's own width too.
      EXPECT_LE(line->property("contentWidth").toReal(), line->width() + 0.01) << name << " runs past its line";
    }
  }
}

// At the least size the side panel's parts keep apart: the chat's field
// below the sections and inside the panel (reached by scrolling the panel
// where a call's and the transfers' sections leave it no room), and the
// empty list's text, where shown, whole and clear of the field.
TEST_F(SessionWindowTest, AtItsLeastSizeTheSidePanelsPartsKeepApart) {
  const auto rect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
  struct Case {
    const char* what;
    int height;
    // The sections that take height in the panel, in different combinations; text_shown tells
    // whether enough room is left for the empty chat's text.
    bool call, transfers, chat;
    bool text_shown;
  } cases[] = {
      {"no call", 540, false, false, true, false},
      {"a peer without chat", 540, false, false, false, false},
      {"a call", 540, true, false, true, false},
      {"a call and transfers", 540, true, true, true, false},
      {"room for the text", 800, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionWindowFacade& w = open(900, c.height);
    with_frame();
    w.set_chat_available(c.chat);
    if (c.call) {
      w.set_call_state(ui_states::CallStatus::Running);
      w.set_call_status_text(QStringLiteral("Идёт звонок"));
      w.call_participants().set_rows({{"482 913 053", "Анна", true}, {"111 222 333", "", false}});
    }
    if (c.transfers) w.file_transfers().set_rows({{"2,5 МБ из 10,0 МБ", "отчёт.pdf", 0.25f, 0, 7, true}});
    settle();
    QQuickItem* scroll = named(QStringLiteral("side_scroll"));
    ASSERT_NE(scroll, nullptr);
    // Scrolls to the very end: a content of 900 px in a view of 500 would stand at 400. The chat's
    // field is the last thing in the panel, so this is where it must be reachable.
    scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
    settle();
    QQuickItem* chat = named(QStringLiteral("chat"));
    const QRectF panel = rect(named(QStringLiteral("side_panel")));
    const QRectF field = rect(child(chat, "input_row"));
    EXPECT_GE(field.top(), rect(named(QStringLiteral("panel_sections"))).bottom()) << "the field under the sections";
    EXPECT_GE(field.top(), panel.top());
    EXPECT_LE(field.bottom(), panel.bottom()) << "the field within the panel";
    QQuickItem* text = child(chat, "empty_state")->property("item").value<QQuickItem*>();
    // The text's item exists even where it must not be seen. It is hidden, not unloaded, so its
    // visibility is what the next line reads.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->isVisible(), c.text_shown);
    const QRectF box = rect(text);
    const qreal drawn = text->property("contentHeight").toReal();
    // The text is drawn in the middle of a box that may be taller than it. A box of 100 px with 40
    // px of text is painted from 30 px below its top, and only that painted part must keep clear
    // of the neighbours.
    const QRectF painted(box.x(), box.y() + (box.height() - drawn) / 2, box.width(), drawn);
    if (text->isVisible()) {
      EXPECT_FALSE(painted.intersects(field)) << "the empty text over the field";
      EXPECT_FALSE(painted.intersects(rect(named(QStringLiteral("chat_caption"))))) << "over the caption";
    }
    // Made taller, the panel shows from its top again.
    qw().resize(900, 860);
    settle();
    // The scroll position set above must not survive the growth, or the panel would hide its first
    // sections although there is room for them.
    EXPECT_EQ(scroll->property("contentY").toReal(), 0);
  }
}

TEST_F(SessionWindowTest, PausedFramePulsesEvery2200Ms) {
  // Half a period takes the opacity from its low of 0.45 to full, and the other half takes it
  // back, so the checks stand at 0, 1100 and 2200 ms. The tolerance of 0.02 allows for the
  // animation's steps.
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
  // The side panel's control row says the same as the card over the picture.
  EXPECT_EQ(named("row_control")->property("value").toString(), "На паузе");
}

// Follows input from the window to the facade's signals: positions as fractions of the picture,
// buttons by number with a pressed flag, and the wheel, which either goes out as a signal or
// changes the zoom here.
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
  // The middle of the picture is 0.5 whatever its size on screen, so the receiver needs no
  // knowledge of this window's layout.
  EXPECT_NEAR(moved[0][0].toDouble(), 0.5, 0.01);
  EXPECT_NEAR(moved[0][1].toDouble(), 0.5, 0.01);
  ASSERT_EQ(buttons.count(), 2);
  // The number for the right button is 2, and one click gives two signals: pressed, then released.
  EXPECT_EQ(buttons[0][0].toInt(), 2);
  EXPECT_TRUE(buttons[0][1].toBool());
  EXPECT_FALSE(buttons[1][1].toBool());

  auto send_wheel = [&](int dy, Qt::KeyboardModifiers mods) {
    // The angle delta is in eighths of a degree, so 120 is one notch of a usual wheel. The pixel
    // delta is left empty, as with a plain mouse.
    QWheelEvent ev(QPointF(mid), QPointF(qw().mapToGlobal(mid)), QPoint(), QPoint(0, dy), Qt::NoButton, mods,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&qw(), &ev);
    settle();
  };
  send_wheel(120, Qt::NoModifier);
  ASSERT_EQ(wheel.count(), 1);
  EXPECT_EQ(wheel[0][1].toDouble(), 120);
  send_wheel(120, Qt::ControlModifier);
  // The count has not moved: with Ctrl held the wheel is kept on this side and is not reported.
  // The notch takes the zoom from 1 to 1.25, which the reset part shows as 125 %.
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
  // The expected place comes from the same function the facade's geometry is named after, fed with
  // the window and frame sizes, so the test holds no layout numbers of its own. It catches QML
  // that places the picture differently.
  const ui::SessionGeometry g = ui::session_geometry({1400, 860, 640, 360});
  QQuickItem* frame = named("picture_frame");
  const QPointF at = frame->mapToScene(QPointF(0, 0));
  EXPECT_DOUBLE_EQ(at.x(), g.picture_x);
  EXPECT_DOUBLE_EQ(at.y(), g.picture_y);
  EXPECT_DOUBLE_EQ(frame->width(), g.picture_width);
  EXPECT_DOUBLE_EQ(w.picture_height(), g.picture_height);
  // Elapsed time starts at zero and moves only when it is set, here to 3 seconds.
  EXPECT_EQ(w.clock_text(), "00:00:00");
  // The clock is the controller's (it runs while the window is hidden too).
  w.set_elapsed_seconds(3);
  EXPECT_EQ(w.clock_text(), "00:00:03");
}

TEST_F(SessionWindowTest, Screenshots) {
  // Fills in everyday values before a view's own settings are applied. The overlays rely on that
  // order, because some of them take back what is set here, such as the control grant.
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
  // Images are collected and not windows, as each open() destroys the window before it.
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
  // Every overlay starts from the filled window with a full-HD frame, so an entry states only its
  // difference. Waiting for a picture, for example, is made by setting the frame width back to 0.
  const Overlay overlays[] = {
      {"ждём картинку", [](SessionWindowFacade& w) { w.set_frame_width(0); }},
      {"экран скрыт", [](SessionWindowFacade& w) { w.set_watch_their_screen(false); }},
      {"просьба управления",
       [](SessionWindowFacade& w) {
         w.set_control_granted(false);
         w.set_control_requestable(true);
         w.set_control_request_state(ui_states::ControlRequest::Refused);
       }},
      {"только просмотр",
       [](SessionWindowFacade& w) {
         w.set_input_state(ui_states::InputApplied::LockedScreen);
         w.set_input_state_text("экран входа");
         w.set_admin_mode_offered(true);
       }},
      {"режим администратора", [](SessionWindowFacade& w) { w.set_admin_mode_state(ui_states::AdminMode::On); }},
      {"отказ администратора",
       [](SessionWindowFacade& w) { w.set_admin_mode_state(ui_states::AdminMode::NeedsControl); }},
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
      {"одно окно",
       [](SessionWindowFacade& w) {
         // Replaces the usual frame with a small one of a single window's shape; the image and
         // both sizes change together.
         w.set_remote_frame(test_picture(604, 394));
         w.set_frame_width(604);
         w.set_frame_height(394);
         w.set_shared_window_title(
             "Квартальный отчёт о продажах по всем регионам за 2026 год, итоговая редакция — LibreOffice Calc");
         w.set_input_state(ui_states::InputApplied::OneWindow);
         w.set_input_state_text("показывают одно окно — управлять им нельзя");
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
    // Three pictures make a sheet, and the sheets are numbered from 1 because the counter is
    // raised before use.
    if (shots.size() == 3) {
      save_shot(QStringLiteral("session_window_overlays_%1").arg(++row), montage(shots));
      shots.clear();
    }
  }
  // Saves a last sheet that is not full. The twelve overlays above fill four sheets exactly, so
  // this acts only when their number stops being a multiple of three.
  if (!shots.isEmpty()) save_shot(QStringLiteral("session_window_overlays_%1").arg(++row), montage(shots));
}

TEST_F(UiTest, RemoteControlBannerTakesControlBack) {
  // The banner is loaded on its own, without a session window. Its 400 px from x = 10 fit the 420
  // px of the scene.
  host(R"(RemoteControlBanner { objectName: "banner"; x: 10; y: 10; width: 400 })", 420, 80);
  settle();
  // The banner is a QML type with no C++ class to point into, so its signal is named by string.
  QSignalSpy take(item("banner"), SIGNAL(take_back_control()));
  click(child(item("banner"), "take_back"));
  EXPECT_EQ(take.count(), 1);
  EXPECT_EQ(item("banner")->height(), 56);
  save_shot(QStringLiteral("remote_control_banner"), grab());
}

// ---- Pop-ups and the call card ----

// A menu line cuts a long name with an ellipsis, but keeps its grey note on
// one line, whole.
TEST_F(UiTest, SessionMenuOptionCutsItsNameNotItsNote) {
  // The same string serves as label and as the start of the note: arg() fills both places marked
  // %1. Both are thus too long for the 288 px, and the test can show that they are treated
  // differently.
  const QString long_text = QStringLiteral("1 · DISPLAY-PORT-1 ") + QString(40, QChar(u'ж'));
  host(QStringLiteral(R"(SessionMenuOption { objectName: "option"; width: 288; label: "%1"; detail: "%1 · основной" })")
           .arg(long_text),
       300, 60);
  settle();
  QQuickItem* option = item("option");
  QQuickItem* label = child(option, "label");
  QQuickItem* note = child(option, "detail_part")->property("item").value<QQuickItem*>();
  ASSERT_NE(note, nullptr);
  // Makes sure that the note really is too long for its line. Without that, the checks for one
  // line and no ellipsis would hold for free.
  EXPECT_GT(note->implicitWidth(), note->width()) << "a note longer than its line";
  EXPECT_TRUE(label->property("truncated").toBool());
  EXPECT_FALSE(note->property("truncated").toBool());
  EXPECT_EQ(note->property("lineCount").toInt(), 1);
  EXPECT_EQ(option->height(), 54);
}

TEST_F(SessionWindowTest, MonitorMenuHeightsChoiceAndReopening) {
  // The menu stays open while monitors' notes and the selection change under it, so its rows and
  // its height must follow the facade live.
  SessionWindowFacade& w = open();
  with_frame();
  w.set_monitors({"Монитор 1 · 1920×1080", "Монитор 2 · 2560×1440"});
  settle();
  QSignalSpy chosen(&w, &SessionWindowFacade::choose_monitor);
  click_item(named("monitor_button"));
  QObject* menu = popup("monitor_menu");
  ASSERT_NE(menu, nullptr);
  grab_window();
  // Two rows without notes. One note added later makes it 140, so a row with a note is 14 px
  // taller.
  EXPECT_EQ(menu->property("height").toReal(), 126);
  EXPECT_NEAR(menu->property("x").toReal(), named("monitor_button")->mapToScene({0, 0}).x() - 6, 0.5);
  EXPECT_EQ(menu->property("y").toReal(), 60);
  EXPECT_TRUE(in_popup(menu, "monitor_0")->property("selected").toBool());

  // One note for two monitors: the row without an entry must show an empty detail. The selection
  // of -1 matches no row, so the mark disappears.
  w.set_monitor_notes({""});
  w.set_selected_monitor(-1);
  settle();
  EXPECT_EQ(in_popup(menu, "monitor_1")->property("detail").toString(), "") << "notes shorter than monitors";
  EXPECT_FALSE(in_popup(menu, "monitor_0")->property("selected").toBool());
  w.set_monitor_notes({"", "основной там"});
  grab_window();
  EXPECT_EQ(menu->property("height").toReal(), 140);

  // Opening again replaces the menu; a choice reports and closes it, the
  // mark waits for the controller.
  click_item(named("monitor_button"));
  settle();
  EXPECT_EQ(popups_named("monitor_menu"), 1);
  // The old pointer belongs to the menu that was replaced, so the new one must be looked up before
  // use.
  menu = popup("monitor_menu");
  click_item(in_popup(menu, "monitor_1"));
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][0].toInt(), 1);
  // The click does not write the selection. It only reports the wish, and the mark moves when the
  // controller sets the property.
  EXPECT_EQ(w.selected_monitor(), -1);
  settle();
  EXPECT_EQ(popups_named("monitor_menu"), 0);
  // The closed menu is gone; the button still opens a new one.
  click_item(named("monitor_button"));
  settle();
  EXPECT_EQ(popups_named("monitor_menu"), 1);

  // Its shadow fades out under its edge instead of ending in a grey band:
  // 12 px down the window shows what it shows without the menu.
  menu = popup("monitor_menu");
  const QImage open_shot = grab_window();
  // The column through the menu's middle, away from its corners; "below" is the first line of
  // pixels under its edge.
  const int x = qRound(menu->property("x").toReal() + menu->property("width").toReal() / 2);
  const int below = qRound(menu->property("y").toReal() + menu->property("height").toReal());
  // The menu is known here only as a QObject, so its close method is called by name.
  QMetaObject::invokeMethod(menu, "close");
  const QImage closed_shot = grab_window();
  const auto lightness = [x](const QImage& shot, int y) { return shot.pixelColor(x, y).lightness(); };
  // Three depths are compared: at 1 px the menu darkens the window, at 6 px it is no darker than
  // at 1, and at 12 px the pixel equals the one without the menu.
  EXPECT_LT(lightness(open_shot, below + 1), lightness(closed_shot, below + 1)) << "a shadow under the edge";
  EXPECT_LE(lightness(open_shot, below + 1), lightness(open_shot, below + 6)) << "that fades";
  EXPECT_EQ(open_shot.pixelColor(x, below + 12), closed_shot.pixelColor(x, below + 12)) << "and ends";
}

TEST_F(SessionWindowTest, QualityMenuPresetsNotesAndFrameRateChips) {
  SessionWindowFacade& w = open();
  with_frame();
  QSignalSpy quality(&w, &SessionWindowFacade::choose_quality);
  QSignalSpy rate(&w, &SessionWindowFacade::choose_frame_rate);
  click_item(named("quality_button"));
  QObject* menu = popup("quality_menu");
  ASSERT_NE(menu, nullptr);
  grab_window();
  EXPECT_EQ(menu->property("height").toReal(), 210) << "no frame-rate section";
  // The middle preset is the default.
  EXPECT_TRUE(in_popup(menu, "preset_1")->property("selected").toBool());
  // Two sets of notes for the same presets: the first for a peer without high frame rates, the
  // second once they are available. The menu is open when that changes, so the notes must update
  // in place.
  const char* low[] = {"до 20 кадров/с, для медленной связи", "до 30 кадров/с", "до 50 кадров/с, больше трафика"};
  const char* high[] = {"до 30 кадров/с, для медленной связи", "до 60 кадров/с — плавное управление",
                        "до 120 кадров/с, до 4K, больше трафика и нагрузки"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(in_popup(menu, QStringLiteral("preset_%1").arg(i))->property("detail").toString(), low[i]);
  w.set_high_frame_rates(true);
  w.set_screen_exchange_supported(true);
  settle();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(in_popup(menu, QStringLiteral("preset_%1").arg(i))->property("detail").toString(), high[i]);
  grab_window();
  // Each note, the longest too, stays whole on one line with no ellipsis,
  // drawn within its row, so every preset row keeps its 54 px.
  for (int i = 0; i < 3; ++i) {
    QQuickItem* row = in_popup(menu, QStringLiteral("preset_%1").arg(i));
    int notes = 0;
    // The note is found by its words and not by its name. The counter makes sure that it was found
    // once, since a loop without a match would check nothing.
    for (auto* label : row->findChildren<QQuickItem*>()) {
      if (label->property("text").toString() != high[i]) continue;
      ++notes;
      EXPECT_EQ(label->property("lineCount").toInt(), 1) << i;
      EXPECT_FALSE(label->property("truncated").toBool()) << i;
      // The right end of the drawn text is carried into the row's coordinates, where it must leave
      // 12 px free.
      EXPECT_LE(label->mapToItem(row, QPointF(label->property("contentWidth").toReal(), 0)).x(), row->width() - 12)
          << i;
    }
    EXPECT_EQ(notes, 1) << i;
    EXPECT_EQ(row->height(), 54) << i;
  }
  // The frame-rate part adds its own height and 2 px more. The preset rows add nothing, although
  // their notes have become longer.
  EXPECT_EQ(menu->property("height").toReal(), 210 + 2 + in_popup(menu, "frame_rate_part")->height());
  save_shot("session_quality_menu", grab_window());

  // A chip that cannot be found counts as not chosen.
  auto chip_chosen = [&](int v) {
    QQuickItem* chip = in_popup(menu, QStringLiteral("chip_%1").arg(v));
    return chip && chip->property("chosen").toBool();
  };
  EXPECT_TRUE(chip_chosen(0));
  // A cap of 45 is offered by no chip, so none may be marked, not even the nearest.
  w.set_frame_rate_cap(45);
  settle();
  for (int v : {0, 30, 60, 120}) EXPECT_FALSE(chip_chosen(v)) << v;
  click_item(in_popup(menu, "chip_60"));
  click_item(in_popup(menu, "chip_60"));
  ASSERT_EQ(rate.count(), 2) << "the chosen chip reports again";
  EXPECT_EQ(rate[1][0].toInt(), 60);
  // A chip writes the cap itself and reports it, so its mark does not wait for the controller as a
  // monitor's does.
  EXPECT_EQ(w.frame_rate_cap(), 60);
  EXPECT_TRUE(chip_chosen(60));
  EXPECT_EQ(popups_named("quality_menu"), 1) << "a chip leaves the menu open";

  click_item(in_popup(menu, "preset_2"));
  ASSERT_EQ(quality.count(), 1);
  EXPECT_EQ(quality[0][0].toInt(), 2);
  // A preset also writes its property at once, but unlike a chip it closes the menu.
  EXPECT_EQ(w.quality_preset(), 2);
  settle();
  EXPECT_EQ(popups_named("quality_menu"), 0);
}

TEST_F(SessionWindowTest, SoundPanelPlacementAndTwoWaySettings) {
  SessionWindowFacade& w = open(1000, 700);
  w.set_calls_supported(true);
  settle();
  QSignalSpy saved(&w, &SessionWindowFacade::save_voice_settings);
  // A QML function with untyped parameters takes QVariant, so the anchor has to be passed as one
  // for the call to be found. The second call checks that a panel already open is not doubled.
  ASSERT_TRUE(QMetaObject::invokeMethod(&qw(), "open_sound_panel", Q_ARG(QVariant, 900.0)));
  ASSERT_TRUE(QMetaObject::invokeMethod(&qw(), "open_sound_panel", Q_ARG(QVariant, 900.0)));
  settle();
  EXPECT_EQ(popups_named("sound_panel"), 1) << "opening twice leaves one";
  QObject* panel = popup("sound_panel");
  // Asked for at 900 in a window 1000 px wide, the panel must stand further left, at 660.
  EXPECT_EQ(panel->property("x").toReal(), 660);
  QQuickItem* mixer = in_popup(panel, "mixer");
  EXPECT_TRUE(mixer->property("show_computer_sound").toBool());

  QQuickItem* echo = nullptr;
  // The row lies at some depth inside the mixer, so the visual children are searched all the way
  // down. The switch is then a direct child of the row.
  std::function<void(QQuickItem*)> find_echo = [&](QQuickItem* i) {
    if (i->objectName() == "echo_row") echo = i;
    for (QQuickItem* c : i->childItems()) find_echo(c);
  };
  find_echo(mixer);
  ASSERT_NE(echo, nullptr);
  QQuickItem* echo_switch = nullptr;
  for (QQuickItem* c : echo->childItems())
    if (c->objectName() == "switch") echo_switch = c;
  grab_window();
  click_item(echo_switch);
  EXPECT_FALSE(w.voice_echo());
  EXPECT_EQ(saved.count(), 1);
  // Set from outside after the user's click. An assignment in a click handler can break a QML
  // binding, after which the switch would no longer follow the facade.
  w.set_voice_echo(true);
  settle();
  EXPECT_TRUE(echo_switch->property("checked").toBool()) << "the controller's value shows at once";
  // With a call and no screen there is no sound of the peer's computer to set, so that line goes
  // while the panel is open.
  w.set_call_only(true);
  settle();
  EXPECT_FALSE(mixer->property("show_computer_sound").toBool());
}

TEST_F(SessionWindowTest, AddToCallPopupPlacementAndRequest) {
  SessionWindowFacade& w = open(1000, 700);
  w.invite_candidates().set_rows({{"482 913 053", "482913053", "Анна"}});
  QSignalSpy invited(&w, &SessionWindowFacade::invite_by_id);
  w.open_add_to_call_popup();
  settle();
  QObject* p = popup("add_to_call_popup");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->property("x").toReal(), 310);
  EXPECT_EQ(p->property("y").toReal(), 72);
  grab_window();
  save_shot("session_add_to_call_popup", grab_window());
  // The field's text is set through the facade, as if typed. The request must carry it as it
  // stands, hyphens included.
  w.set_invite_id_text("111-222-333");
  settle();
  click_item(in_popup(p, "call_button"));
  ASSERT_EQ(invited.count(), 1);
  EXPECT_EQ(invited[0][0].toString(), "111-222-333");
  settle();
  EXPECT_EQ(popups_named("add_to_call_popup"), 0);
}

TEST_F(SessionWindowTest, CallCardInTheScreenArea) {
  SessionWindowFacade& w = open(1400, 860);
  w.set_call_only(true);
  w.set_peer_name("Анна");
  w.set_call_state(ui_states::CallStatus::Running);
  w.set_call_status_line("Идёт звонок · 00:12");
  w.call_participants().set_rows({{"482 913 053", "", true}});
  settle();
  QQuickItem* card = nullptr;
  // The card is looked for by name in the whole window, and the first match counts.
  walk([&](QObject* o) {
    if (!card && o->objectName() == "call_card") card = qobject_cast<QQuickItem*>(o);
  });
  ASSERT_NE(card, nullptr);
  grab_window();
  // The card leaves 40 px of the area free and stops growing at 640: an area of 600 px gives 560,
  // and anything from 680 up gives 640.
  EXPECT_EQ(card->width(), std::min(w.fit_width() - 40, 640.0));
  // Centred in the picture area and not in the window, so the side panel does not shift it.
  EXPECT_NEAR(card->x(), (w.fit_width() - card->width()) / 2, 0.01);
  EXPECT_EQ(card->property("status_text").toString(), "Идёт звонок · 00:12");
  EXPECT_TRUE(card->property("call_active").toBool());
  save_shot("session_call_card", grab_window());

  QSignalSpy mic(&w, &SessionWindowFacade::mic_toggled);
  QSignalSpy add(&w, &SessionWindowFacade::add_participant);
  // The card's own signals and the window's reaction are tested by calling them by name, without
  // going through its buttons.
  QMetaObject::invokeMethod(card, "toggle_mic");
  QMetaObject::invokeMethod(card, "add_participant");
  ASSERT_EQ(mic.count(), 1);
  // The microphone is on from the start, so the toggle reports off and writes it to the facade.
  EXPECT_FALSE(mic[0][0].toBool());
  EXPECT_FALSE(w.mic_on());
  EXPECT_EQ(add.count(), 1);
  QMetaObject::invokeMethod(card, "open_sound");
  settle();
  EXPECT_EQ(popups_named("sound_panel"), 1) << "the card's sound button opens the toolbar's panel";
}

TEST_F(SessionWindowTest, CallCardNoticeAndScreenToggle) {
  struct Case {
    const char* what;
    QString my_share;
    bool watching;
    ui_states::ShareStatus::Value remote;
    QString detail;
    int frame_width;
    QString notice;
    bool toggle;
  } cases[] = {
      {"own sharing first", "Показываете экран", false, ui_states::ShareStatus::Paused, "", 0, "Показываете экран",
       true},
      {"hidden by me", "", false, ui_states::ShareStatus::Showing, "", 0, "Вы скрыли их экран — звонок продолжается",
       true},
      {"paused there", "", true, ui_states::ShareStatus::Paused, "детали", 0, "Демонстрация на том компьютере на паузе",
       true},
      {"their detail", "", true, ui_states::ShareStatus::NoShare, "Экран не показывают", 0, "Экран не показывают",
       false},
      {"no share but a picture", "", true, ui_states::ShareStatus::NoShare, "", 1280, "", true},
  };
  SessionWindowFacade& w = open();
  w.set_screen_exchange_supported(true);
  for (const Case& c : cases) {
    // Each case sets every input, so one window can serve them all. The results are read straight
    // from the facade, with no need to settle the QML.
    w.set_my_share_status_text(c.my_share);
    w.set_watch_their_screen(c.watching);
    w.set_remote_screen_state(c.remote);
    w.set_remote_screen_detail(c.detail);
    w.set_frame_width(c.frame_width);
    EXPECT_EQ(w.call_card_notice(), c.notice) << c.what;
    EXPECT_EQ(w.call_card_screen_toggle(), c.toggle) << c.what;
  }
  // The last case left the toggle available through its frame width, so this change alone must
  // take it away.
  w.set_screen_exchange_supported(false);
  EXPECT_FALSE(w.call_card_screen_toggle()) << "an old peer cannot hide its screen";
}

// ---- Files: the panel, the drop hints and the side panel's sections ----

TEST_F(SessionWindowTest, FileTransferPanelTextsButtonsAndCallbacks) {
  SessionWindowFacade& w = open();
  w.set_screen_not_transmitted(true);
  settle();
  QQuickItem* panel = loaded("files_panel");
  ASSERT_NE(panel, nullptr);
  // Searches the panel alone, because buttons of the toolbar and texts elsewhere may bear similar
  // names.
  auto in_panel = [&](const QString& name) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* i) {
      if (!found && i->objectName() == name) found = i;
      for (QQuickItem* c : i->childItems()) visit(c);
    };
    visit(panel);
    return found;
  };
  struct Case {
    // Two things vary: whether files may go at all, and whether the peer takes folders. The folder
    // button follows the second alone and stays visible, though inert, where files are refused.
    bool allowed, folders;
    const char* starts;
    bool folder_button;
    const char* pick_colour;
  } cases[] = {
      {false, true, "На том компьютере передачу файлов не разрешили.", true, "#3A3320"},
      {true, true, "Перетащите файлы и папки в это окно", true, "#F2B53A"},
      {true, false, "Перетащите файлы в это окно или нажмите «Выбрать файлы»", false, "#F2B53A"},
  };
  QList<QPair<QString, QImage>> shots;
  for (const Case& c : cases) {
    w.set_file_transfer_allowed(c.allowed);
    w.set_folders_supported(c.folders);
    settle();
    // Gives a colour that changes gradually time to arrive before it is compared.
    advance(200);
    EXPECT_TRUE(in_panel("description")->property("text").toString().startsWith(QString::fromUtf8(c.starts)))
        << c.starts;
    EXPECT_EQ(in_panel("pick_folder_button")->isVisible(), c.folder_button) << c.starts;
    EXPECT_EQ(in_panel("pick_files_button")->property("color").value<QColor>(), QColor(c.pick_colour)) << c.starts;
    // Keeps the picture area only: the 1400 px window without the 280 px at its right and the 64
    // px at its top.
    shots << qMakePair(QString::fromUtf8(c.allowed ? (c.folders ? "разрешено" : "без папок") : "не разрешено"),
                       grab_window().copy(QRect(0, 64, 1120, 760)));
  }
  save_shot("session_file_panel", montage(shots));

  QSignalSpy files(&w, &SessionWindowFacade::pick_files);
  QSignalSpy folder(&w, &SessionWindowFacade::pick_folder);
  QSignalSpy received(&w, &SessionWindowFacade::open_received_folder);
  w.set_file_transfer_allowed(false);
  w.set_folders_supported(true);
  settle();
  click_item(in_panel("pick_files_button"));
  click_item(in_panel("pick_folder_button"));
  // Opening the folder of received files is not bound to the permission to send, so this button
  // works in both states.
  click_item(in_panel("received_folder_button"));
  EXPECT_EQ(files.count() + folder.count(), 0) << "not allowed: the pickers stay shut";
  EXPECT_EQ(received.count(), 1);
  w.set_file_transfer_allowed(true);
  settle();
  click_item(in_panel("pick_files_button"));
  click_item(in_panel("pick_folder_button"));
  EXPECT_EQ(files.count(), 1);
  EXPECT_EQ(folder.count(), 1);
}

// The card keeps its 520 px and its content's height, centred; a narrow area
// puts it flush left, a low one shrinks it to the area's height with the
// paragraph giving way, never below the heading and the buttons.
TEST_F(SessionWindowTest, FileTransferCardInNarrowAndLowAreas) {
  SessionWindowFacade& w = open();
  w.set_screen_not_transmitted(true);
  w.set_file_transfer_allowed(true);
  w.set_folders_supported(true);
  settle();
  QQuickItem* panel = loaded("files_panel");
  ASSERT_NE(panel, nullptr);
  QQuickItem* card = child(panel, "card");
  QQuickItem* buttons = child(panel, "buttons");
  ASSERT_TRUE(card && buttons);
  // The natural height is measured while there is plenty of room, and the cases below compute
  // their expected height from it.
  const double preferred = card->height();
  // The least height is 176, so a card no taller than that would leave nothing to shrink and the
  // low cases would prove nothing.
  ASSERT_GT(preferred, 176);
  struct Case {
    const char* name;
    double window_width, window_height;
  } cases[] = {{"roomy", 1400, 860}, {"narrow", 700, 860}, {"low", 1400, 300}, {"lower than the minimum", 1400, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The facade's sizes are set directly and the real window keeps its own. The card follows the
    // facade, so heights below the window's minimum can be tried.
    w.set_window_width(c.window_width);
    w.set_window_height(c.window_height);
    settle();
    const double fit_w = w.fit_width(), fit_h = w.fit_height();
    // The area's height limits the card and 176 limits the shrinking. With a natural height of
    // 300, an area of 250 gives 250 and an area of 100 gives 176, which then runs past the area.
    const double height = std::max(std::min(preferred, fit_h), 176.0);
    EXPECT_DOUBLE_EQ(card->width(), 520);
    EXPECT_DOUBLE_EQ(card->height(), height);
    // Half of the spare width, never negative: an area of 420 px puts the card at 0, so it sticks
    // out on the right alone.
    EXPECT_DOUBLE_EQ(card->x(), std::max(fit_w - 520, 0.0) / 2);
    EXPECT_DOUBLE_EQ(card->y(), std::max(fit_h - height, 0.0) / 2);
    // The buttons keep their 44 px inside the card's padding.
    EXPECT_DOUBLE_EQ(buttons->height(), 44);
    // The button row's lower edge keeps the card's 28 px of padding, with half a pixel of
    // tolerance.
    EXPECT_LE(buttons->mapToItem(card, QPointF(0, 44)).y(), card->height() - 28 + 0.5);
  }
  save_shot("session_file_panel_low", grab_window());
}

TEST_F(SessionWindowTest, DropHintsByConditionAndTheirTexts) {
  SessionWindowFacade& w = open();
  with_frame();
  struct Case {
    // A folder-taking peer with a picture gets drop_hint. In every other combination drop_refusal
    // is used, also where the files are welcome: its texts and its border colour then tell which
    // of the two is meant.
    bool allowed, folders, no_screen;
    const char* part;
    const char* title;
    const char* subtitle;
  } cases[] = {
      {true, true, false, "drop_hint", nullptr, nullptr},
      {true, true, true, "drop_refusal", "Отпустите, чтобы отправить на тот компьютер",
       "Файлы и папки появятся там в «Загрузки/Zavlink» после подтверждения"},
      {true, false, false, "drop_refusal", "Отпустите, чтобы отправить на тот компьютер",
       "Файлы появятся там в папке «Загрузки/Zavlink»"},
      {false, true, false, "drop_refusal", "Передача файлов не разрешена",
       "Попросите разрешить файлы при следующем подключении"},
  };
  QList<QPair<QString, QImage>> shots;
  for (const Case& c : cases) {
    // The drag is ended before the flags change, so each case also shows that the flags alone
    // raise no hint.
    w.set_files_dragged_over(false);
    w.set_file_transfer_allowed(c.allowed);
    w.set_folders_supported(c.folders);
    w.set_screen_not_transmitted(c.no_screen);
    settle();
    EXPECT_EQ(loaded("drop_hint"), nullptr);
    EXPECT_EQ(loaded("drop_refusal"), nullptr) << "no drag, no hint";
    w.set_files_dragged_over(true);
    settle();
    QQuickItem* hint = loaded(c.part);
    ASSERT_NE(hint, nullptr) << c.part;
    // The two parts exclude each other, so the counterpart of the expected one must be empty.
    EXPECT_EQ(loaded(QString::fromUtf8(c.part) == "drop_hint" ? "drop_refusal" : "drop_hint"), nullptr);
    if (c.title) {
      QQuickItem* title = nullptr;
      QQuickItem* subtitle = nullptr;
      // The texts lie inside the hint's first visual child. Searching one level down there means
      // that the QML nesting may not change unnoticed.
      for (QQuickItem* i : hint->childItems().first()->childItems()) {
        if (i->objectName() == "title") title = i;
        if (i->objectName() == "subtitle") subtitle = i;
      }
      ASSERT_TRUE(title && subtitle);
      EXPECT_EQ(title->property("text").toString(), QString::fromUtf8(c.title));
      EXPECT_EQ(subtitle->property("text").toString(), QString::fromUtf8(c.subtitle));
      // "border" is a grouped property and comes back as an object, whose colour is then read by
      // name. Amber stands for files that will be taken, red for a refusal.
      EXPECT_EQ(hint->property("border").value<QObject*>()->property("color").value<QColor>(),
                QColor(c.allowed ? "#F2B53A" : "#C8363B"));
    }
    shots << qMakePair(QString::fromUtf8(c.part), grab_window().copy(QRect(0, 64, 1120, 760)));
  }
  save_shot("session_drop_hints", montage(shots));
}

TEST_F(SessionWindowTest, SidePanelCallAndTransferSections) {
  SessionWindowFacade& w = open();
  with_frame();
  w.set_call_state(ui_states::CallStatus::Running);
  w.call_participants().set_rows({{"482 913 053", "Анна", true}, {"111 222 333", "", false}});
  // The numbers after the texts are the progress, the state and, in the first row, the key and the
  // permission to cancel. Progress is deliberately out of range in the other two, at 1.5 and -1.
  w.file_transfers().set_rows({{"2,5 МБ из 10,0 МБ", "отчёт.pdf", 0.25f, 0, 7, true},
                               {"сохранено: 3 файла", "Файлы от того компьютера", 1.5f, 1},
                               {"ждём подтверждения · 1,0 МБ", "«фото.jpg»", -1.0f, 3}});
  w.set_control_granted(true);
  w.set_control_status_text(QStringLiteral("Выключено на том ПК"));
  settle();
  // The longest permission value next to the longest label: the label keeps
  // its width, the value stays right of it and inside its row.
  for (const char* row_name : {"row_control", "row_clipboard"}) {
    QQuickItem* row = named(row_name);
    ASSERT_TRUE(row) << row_name;
    QQuickItem* label = nullptr;
    QQuickItem* value = nullptr;
    for (QQuickItem* c : row->childItems()) {
      if (c->objectName() == "label") label = c;
      if (c->objectName() == "value") value = c;
    }
    ASSERT_TRUE(label && value) << row_name;
    // The label must get its full natural width, so that a long value cannot squeeze it.
    EXPECT_GE(label->width(), label->implicitWidth()) << row_name;
    EXPECT_LE(label->x() + label->width(), value->x()) << row_name;
    EXPECT_LE(value->x() + value->width(), row->width()) << row_name;
    EXPECT_GE(value->y(), 0) << row_name;
    EXPECT_LE(value->y() + value->height(), row->height()) << row_name;
  }
  EXPECT_EQ(named("row_control")->property("value").toString(), "Выключено на том ПК");
  // The figures are the common tiles: caption over value.
  w.set_latency_text(QStringLiteral("18"));
  settle();
  const std::pair<const char*, const char*> tiles[] = {{"stat_latency", "Задержка, мс"},
                                                       {"stat_fps", "Кадры/с"},
                                                       {"stat_bitrate", "Канал, Мбит/с"},
                                                       {"stat_screen", "Экран"}};
  for (const auto& [tile, caption] : tiles) {
    QQuickItem* t = named(tile);
    ASSERT_TRUE(t) << tile;
    ASSERT_TRUE(child(t, "caption")) << tile;
    EXPECT_EQ(child(t, "caption")->property("text").toString(), QString::fromUtf8(caption));
  }
  EXPECT_EQ(child(named("stat_latency"), "value")->property("text").toString(), "18");
  // Nothing has been set for the frame rate, so its tile shows a dash instead of an empty space.
  EXPECT_EQ(child(named("stat_fps"), "value")->property("text").toString(), "—");
  QQuickItem* calls = loaded("call_participants");
  QQuickItem* transfers = loaded("file_transfers");
  ASSERT_TRUE(calls && transfers);
  std::vector<QQuickItem*> names, ids, details, fills;
  walk([&](QObject* o) {
    auto* i = qobject_cast<QQuickItem*>(o);
    if (!i) return;
    // Names such as "name" occur in both sections, so an item is assigned by climbing its parents
    // until one of the two is met. The checks below take the items by index and so rely on walk()
    // reaching the rows in their order.
    for (QQuickItem* p = i->parentItem(); p; p = p->parentItem()) {
      if (p == calls && o->objectName() == "name") names.push_back(i);
      if (p == calls && o->objectName() == "id") ids.push_back(i);
      if (p == transfers && o->objectName() == "detail") details.push_back(i);
      if (p == transfers && o->objectName() == "fill") fills.push_back(i);
    }
  });
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]->property("text").toString(), "Анна");
  EXPECT_EQ(ids[0]->property("text").toString(), "482 913 053");
  EXPECT_EQ(names[1]->property("text").toString(), "111 222 333") << "no name: the ID once";
  // The ID has moved to the name's place, so its own line is empty and does not repeat it.
  EXPECT_EQ(ids[1]->property("text").toString(), "");
  ASSERT_EQ(details.size(), 3u);
  const char* detail_colours[] = {"#7C838C", "#6FDDAA", "#FFD27A"};
  const char* fill_colours[] = {"#F2B53A", "#3FCF8E", "#F2B53A"};
  // The track is 240 px wide. A progress of 0.25 fills 60, 1.5 is held at 240, and -1, the row
  // still waiting for confirmation, fills nothing.
  const double widths[] = {60, 240, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(details[i]->property("color").value<QColor>(), QColor(detail_colours[i])) << i;
    EXPECT_EQ(fills[i]->property("color").value<QColor>(), QColor(fill_colours[i])) << i;
    EXPECT_EQ(fills[i]->width(), widths[i]) << i;
  }
  save_shot("session_side_panel_sections", grab_window().copy(QRect(1400 - 280, 64, 280, 760)));

  QSignalSpy add(&w, &SessionWindowFacade::add_participant);
  QSignalSpy folder(&w, &SessionWindowFacade::open_received_folder);
  std::vector<QQuickItem*> links;
  walk([&](QObject* o) {
    if (o->objectName() != "link_area") return;
    auto* i = qobject_cast<QQuickItem*>(o);
    for (QQuickItem* p = i->parentItem(); p; p = p->parentItem())
      if (p == calls || p == transfers) {
        links.push_back(i);
        break;
      }
  });
  // Clicks the links of both sections. Each signal must come exactly once, which also shows that
  // no section's link does the other's work.
  for (QQuickItem* link : links) click_item(link);
  EXPECT_EQ(add.count(), 1);
  EXPECT_EQ(folder.count(), 1);

  // "Отменить" is offered on the row that can stop, and names it by its key.
  QSignalSpy cancel(&w, &SessionWindowFacade::cancel_transfer);
  std::vector<QQuickItem*> cancels;
  walk([&](QObject* o) {
    auto* i = qobject_cast<QQuickItem*>(o);
    if (!i || o->objectName() != "cancel") return;
    for (QQuickItem* p = i->parentItem(); p; p = p->parentItem())
      if (p == transfers) {
        cancels.push_back(i);
        break;
      }
  });
  // Each row has the control, and the rows that cannot be cancelled hide it.
  ASSERT_EQ(cancels.size(), 3u);
  EXPECT_TRUE(cancels[0]->isVisible());
  EXPECT_EQ(cancels[0]->property("text").toString(), "Отменить");
  EXPECT_FALSE(cancels[1]->isVisible());
  EXPECT_FALSE(cancels[2]->isVisible());
  // The control ends within the row's 240 px, and together with the name it takes no more than
  // that width.
  EXPECT_LE(cancels[0]->x() + cancels[0]->width(), 240);
  EXPECT_LE(child(cancels[0]->parentItem(), "name")->width() + cancels[0]->width(), 240)
      << "the name gives way to the control";
  // The hidden ones are clicked as well, at the place they would occupy. The single signal has to
  // carry 7, the key of the first row and not its index.
  for (QQuickItem* c : cancels) click_item(child(c, "cancel_area"));
  ASSERT_EQ(cancel.count(), 1) << "hidden controls take no click";
  EXPECT_EQ(cancel.at(0).at(0).toInt(), 7);

  // A call that is only being placed shows no section, rows or not.
  w.set_call_state(ui_states::CallStatus::Asking);
  settle();
  EXPECT_EQ(loaded("call_participants"), nullptr);
}
