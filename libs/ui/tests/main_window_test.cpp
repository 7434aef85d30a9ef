// The main window as the program builds it: size limits, navigation, pages.
#include "zavc/ui/main_window.hpp"

#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// Drives the main window with simulated mouse and key events and reads the outcome from its
// facade, its QML items and grabbed images. A test that needs the window calls build() first,
// since named() and click_on() go through main_ and have nothing to work on before that. Items are
// found by their object names, clicked at their centres in window coordinates, and settle() runs
// after a change before the result is read. main_ is the fixture's handle to the window, and one
// test drops it halfway on purpose.
class MainWindowTest : public UiTest {
 protected:
  void build() {
    auto made = MainWindow::create();
    // A fatal assertion can only stand in a function returning void, which is why the window is
    // handed on through main_ and not as a result.
    ASSERT_TRUE(made) << made.error().full();
    main_ = *made;
    main_->window().show();
    // The pointer is parked beyond the top left corner, so no item starts out under it.
    QTest::mouseMove(&main_->window(), QPoint(-20, -20));
    settle();
  }
  void TearDown() override {
    // The window is let go while the base fixture is still up, so the order of these two lines
    // matters.
    main_.reset();
    UiTest::TearDown();
  }

  // The first item named `name` in the window.
  QQuickItem* named(const QString& name) {
    // Depth first over the visual children, a parent before its children, so with a repeated name
    // the match met first in that order wins. The lambda calls itself, which needs the named
    // std::function type.
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
      if (at->objectName() == name) return at;
      for (QQuickItem* c : at->childItems()) {
        if (QQuickItem* found = walk(c)) return found;
      }
      return nullptr;
    };
    QQuickItem* found = walk(main_->window().contentItem());
    // A miss records a failure but does not stop the test: null still goes back to the caller.
    EXPECT_NE(found, nullptr) << "no item " << name.toStdString();
    return found;
  }
  QPoint centre(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
  void click_on(QQuickItem* item) {
    QTest::mouseClick(&main_->window(), Qt::LeftButton, Qt::NoModifier, centre(item));
    settle();
  }

  std::shared_ptr<MainWindow> main_;
};

}  // namespace

TEST_F(MainWindowTest, OpensAtItsSizeWithItsLimits) {
  build();
  QQuickWindow& w = main_->window();
  EXPECT_EQ(w.title(), "Zavlink");
  EXPECT_EQ(w.width(), 1200);
  EXPECT_EQ(w.height(), 780);
  EXPECT_EQ(w.minimumSize(), QSize(980, 700));
  // 1200 - 240 - 96 = 864, where 240 is the width of the expanded navigation column.
  EXPECT_EQ(main_->page_content_width(), 1200 - 240 - 96);

  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  main_->set_window_icon(icon);
  const QImage shown = w.icon().pixmap(32, 32).toImage();
  EXPECT_EQ(QColor(shown.pixel(16, 16)), QColor(Qt::red)) << "the controller's icon is the window's";
}

TEST_F(MainWindowTest, EveryEntrySelectsItsPage) {
  build();
  std::vector<Page> reported;
  QObject::connect(main_.get(), &MainWindow::page_selected, [&](Page page) { reported.push_back(page); });
  const std::vector<std::pair<QString, Page>> entries = {
      {"messages_entry", Page::Messenger}, {"contacts_entry", Page::Contacts}, {"history_entry", Page::History},
      {"files_entry", Page::Files},        {"trusted_entry", Page::Trusted},   {"settings_entry", Page::Settings},
      {"profile_button", Page::Profile},   {"connect_entry", Page::Home}};
  // Home is last in the list and Messenger first, so no click repeats the page of the click before
  // it, even from round one into round two.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, page] : entries) {
      click_on(named(name));
      EXPECT_EQ(main_->current_page(), page) << name.toStdString();
      // back() on an empty vector is undefined, so the test stops here if nothing was reported.
      ASSERT_FALSE(reported.empty());
      EXPECT_EQ(reported.back(), page);
    }
    // Collapse, and the same again in the narrow column.
    click_on(named(round == 0 ? "collapse_button" : "expand_button"));
    EXPECT_EQ(main_->sidebar_collapsed(), round == 0);
    EXPECT_EQ(named("page_area")->x(), round == 0 ? 72 : 240);
  }
  // Two rounds of eight entries make 16 reports: one for each entry clicked, none for the collapse
  // and expand buttons.
  EXPECT_EQ(reported.size(), 2 * entries.size());
}

TEST_F(MainWindowTest, LongPageScrollsByTrackAndThumb) {
  build();
  main_->select_page(Page::Contacts);
  QQuickItem* frame = named("contacts_page_frame");
  // Searches below one given item. Names such as "track" say nothing about their page, and named()
  // would take the first match in the whole window.
  std::function<QQuickItem*(QQuickItem*, const QString&)> under = [&](QQuickItem* at, const QString& name) {
    if (at->objectName() == name) return at;
    for (QQuickItem* c : at->childItems()) {
      if (QQuickItem* f = under(c, name)) return f;
    }
    // The lambda has no declared return type, so its returns must agree on one; a bare nullptr
    // would have a type of its own.
    return static_cast<QQuickItem*>(nullptr);
  };
  QQuickItem* column = under(frame, "page_column");
  ASSERT_NE(column, nullptr);
  // The column becomes both visual parent and owner of the block, so nothing here deletes it. At
  // 3000 px it is far taller than the 780 px window.
  auto* block = new QQuickItem(column);
  block->setSize(QSizeF(10, 3000));
  // Grabbing renders a frame, and the pending layout is done before that, so the content height
  // read below includes the block.
  main_->window().grabWindow();
  settle();
  QQuickItem* area = under(frame, "scroll_area");
  QQuickItem* track = under(frame, "track");
  QQuickItem* thumb = under(frame, "thumb");
  ASSERT_NE(track, nullptr) << "a long page has its scroll bar";
  // The furthest contentY: the content's height less the 780 px on view. With the 3000 px block
  // alone that is already 2220.
  const qreal end = area->property("contentHeight").toReal() - 780;
  EXPECT_GT(end, 2000);

  // A press 10 px above the track's lower end lands below the thumb, which is still at the top. It
  // moves the list by 0.9 of the view, 0.9 * 780 = 702 px, not to the place pressed.
  QTest::mouseClick(&main_->window(), Qt::LeftButton, Qt::NoModifier,
                    track->mapToScene(QPointF(4, track->height() - 10)).toPoint());
  settle();
  EXPECT_NEAR(area->property("contentY").toReal(), 0.9 * 780, 0.01) << "one page down";

  // Taken after the page down, as the thumb has moved by then. The button stays down until the
  // release below, so both moves belong to one drag.
  const QPoint grip = thumb->mapToScene(QPointF(3, 5)).toPoint();
  QTest::mousePress(&main_->window(), Qt::LeftButton, Qt::NoModifier, grip);
  QTest::mouseMove(&main_->window(), QPoint(grip.x(), 779));
  settle();
  EXPECT_NEAR(area->property("contentY").toReal(), end, 0.01) << "the thumb at the bottom shows the end";
  // The thumb is held 5 px below its top, so a pointer at y 1 asks for a top of -4; the position
  // must stop at 0.
  QTest::mouseMove(&main_->window(), QPoint(grip.x(), 1));
  QTest::mouseRelease(&main_->window(), Qt::LeftButton, Qt::NoModifier, QPoint(grip.x(), 1));
  settle();
  EXPECT_NEAR(area->property("contentY").toReal(), 0, 0.01);
}

TEST_F(MainWindowTest, Screenshots) {
  build();
  QQuickWindow& w = main_->window();
  UiState& state = main_->ui_state();
  // Settles, grabs the whole window and keeps only the navigation column, at the width the facade
  // reports at that moment.
  auto column = [&] {
    settle();
    const QImage all = w.grabWindow();
    return all.copy(0, 0, int(main_->navigation_width()), all.height());
  };
  // The checks below address these images by index: 0 to 4 are the wide column, 5 to 7 the narrow
  // one. State carries over from one image to the next, so a new image goes at the end or the
  // indices must follow.
  QList<QPair<QString, QImage>> columns;
  columns << qMakePair(QStringLiteral("без ID"), column());
  main_->set_device_id_text("482 913 053");
  main_->set_profile_name("Анна Смирнова");
  main_->set_profile_initial("А");
  main_->set_profile_color_index(2);
  main_->set_sidebar_id_copied(true);
  columns << qMakePair(QStringLiteral("ID скопирован"), column());
  main_->set_sidebar_id_copied(false);
  main_->set_unread_message_count(120);
  main_->set_contacts_count(250);
  main_->update_dialog()->set_update_state(UpdateState::Available);
  columns << qMakePair(QStringLiteral("значки"), column());
  state.set_call_phase(CallPhase::PeerSharing);
  state.set_call_seconds(125);
  main_->select_page(Page::Messenger);
  columns << qMakePair(QStringLiteral("идёт звонок"), column());
  state.set_call_phase(CallPhase::Calling);
  columns << qMakePair(QStringLiteral("вызов"), column());
  main_->set_sidebar_collapsed(true);
  // Clears what the wide images left behind, so image 5 shows neither call nor badges and can
  // serve as the blank to compare image 7 with.
  state.set_call_phase(CallPhase::None);
  main_->set_unread_message_count(0);
  main_->set_contacts_count(0);
  main_->update_dialog()->set_update_state(UpdateState::None);
  main_->set_device_id_text("");
  main_->set_profile_name("");
  columns << qMakePair(QStringLiteral("узкое, без ID"), column());
  main_->set_unread_message_count(120);
  main_->set_contacts_count(7);
  main_->update_dialog()->set_update_state(UpdateState::Available);
  main_->set_profile_name("Анна Смирнова");
  columns << qMakePair(QStringLiteral("узкое, значки"), column());
  state.set_call_phase(CallPhase::InCall);
  columns << qMakePair(QStringLiteral("узкое, звонок"), column());
  save_shot("main_window_columns", montage(columns));

  // What tells the states apart is drawn where it belongs: the ID line, the
  // accented badges, the call mark in green while in a call and in amber
  // while calling, in the wide and in the narrow column.
  const QColor amber("#F2B53A"), green("#5EE08F");
  // The parameter is an index into columns and hides the lambda of the same name.
  auto count_in = [&](int column, const QRect& r, const QColor& c) {
    return count_colour(columns[column].second, r, c, 24);
  };
  // Rectangles come from the live items, not from the stored images, so this one is taken while
  // the column is still collapsed.
  const QRect narrow_call = rect_in(columns[7].second, named("connect_entry"));
  EXPECT_GT(count_in(7, narrow_call, green), 0) << "the narrow column's call mark";
  EXPECT_EQ(count_in(5, narrow_call, green), 0);
  // Expanded again before the next rectangles are read; those of the narrow layout would not fit
  // images 0 to 4.
  main_->set_sidebar_collapsed(false);
  settle();
  const QRect id_line = rect_in(columns[0].second, named("id_line"));
  const QRect messages = rect_in(columns[0].second, named("messages_entry"));
  const QRect settings = rect_in(columns[0].second, named("settings_entry"));
  const QRect call = rect_in(columns[0].second, named("connect_entry"));
  for (int i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i].second.size(), QSize(i < 5 ? 240 : 72, 780)) << i;
  }
  EXPECT_NE(columns[0].second.copy(id_line), columns[1].second.copy(id_line)) << "the ID line";
  // Image 1 has no unread messages and no update, image 2 has both, so the amber counted in image
  // 2 comes from the badges.
  EXPECT_EQ(count_in(1, messages, amber), 0);
  EXPECT_GT(count_in(2, messages, amber), 30) << "the unread badge";
  EXPECT_EQ(count_in(1, settings, amber), 0);
  EXPECT_GT(count_in(2, settings, amber), 30) << "the update badge";
  EXPECT_EQ(count_in(2, call, green), 0);
  EXPECT_GT(count_in(3, call, green), 0) << "in a call";
  EXPECT_GT(count_in(4, call, amber), 0) << "calling";
  EXPECT_EQ(count_in(4, call, green), 0);

  // Every page in its frame, full column and collapsed, plus the narrowest window.
  state.set_call_phase(CallPhase::None);
  main_->set_sidebar_collapsed(false);
  QList<QPair<QString, QImage>> pages;
  int montages = 0;
  for (Page page : {Page::Home, Page::Contacts, Page::History, Page::Files, Page::Settings, Page::Profile,
                    Page::Trusted, Page::Messenger}) {
    main_->select_page(page);
    settle();
    pages << qMakePair(QStringLiteral("страница %1").arg(static_cast<int>(page)),
                       w.grabWindow().scaledToWidth(600, Qt::SmoothTransformation));
    // Eight pages in fours give montages 1 and 2. A group of fewer than four at the end would not
    // be saved, so a ninth page needs a change here too.
    if (pages.size() == 4) {
      save_shot(QStringLiteral("main_window_pages_%1").arg(++montages), montage(pages));
      pages.clear();
    }
  }

  main_->select_page(Page::Home);
  // The smallest size the window allows, where the toast has the least room.
  w.resize(980, 700);
  main_->set_flash_text("Код запасного режима скопирован");
  settle();
  save_shot("main_window_980_toast", w.grabWindow());
  // Cleared so that the toast is not in the next shot.
  main_->set_flash_text("");
  state.set_call_phase(CallPhase::InCall);
  main_->set_sidebar_collapsed(true);
  settle();
  save_shot("main_window_call_view_slot", w.grabWindow());
}

// A handler may drop the window while the window is still handling the
// click: the window goes once the loop is back, its QML before its facade,
// so no binding reads a facade that is gone.
TEST_F(MainWindowTest, DroppedFromItsOwnHandlerWhileTheLoopRuns) {
  build();
  LoopScope loop;
  auto weak = UiWindow::as_weak(*main_);
  // The pointer turns null when the window is destroyed, which lets the test watch it without
  // keeping it alive.
  QPointer<QQuickWindow> root = &main_->window();
  QObject::connect(main_.get(), &MainWindow::page_selected, [this] { main_.reset(); });
  // Worked out before the click, because named() reads main_ and the handler empties it.
  const QPoint at = centre(named("history_entry"));
  QTest::mouseClick(root.data(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(main_, nullptr);
  // The handler's reset gave up the last owner, so the facade cannot be had back even before the
  // loop has run.
  EXPECT_EQ(weak.upgrade(), nullptr);
  settle();
  EXPECT_TRUE(root.isNull()) << "the window is gone once the loop is back";
}

// A facade that never got its window (a test's detached one, or one whose
// build failed) is dropped quietly while the loop runs.
TEST_F(MainWindowTest, AFacadeWithoutItsWindowIsDroppedWhileTheLoopRuns) {
  LoopScope loop;
  auto detached = MainWindow::create_detached();
  // Follows the object itself, not its ownership: it turns null when the facade is destroyed,
  // which is checked after the loop has had its turn.
  QPointer<MainWindow> facade = detached.get();
  detached.reset();
  settle();
  EXPECT_TRUE(facade.isNull());
}

TEST_F(MainWindowTest, FocusMessageInputSendsTheNextKeyIntoTheComposer) {
  build();
  main_->focus_message_input();  // no conversation open: nothing to focus, nothing breaks
  main_->select_page(Page::Messenger);
  main_->messenger()->set_open_chat_id(QStringLiteral("c1"));
  settle();
  main_->window().requestActivate();
  QQuickItem* input = named("composer_input");
  ASSERT_NE(input, nullptr);
  // Moves the focus elsewhere first, so that finding it in the composer later is the work of
  // focus_message_input().
  named("messages_entry")->forceActiveFocus();
  EXPECT_FALSE(input->hasActiveFocus());

  main_->messenger()->set_composer_draft(QStringLiteral("Привет"));
  main_->focus_message_input();
  settle();
  EXPECT_TRUE(input->hasActiveFocus());
  EXPECT_EQ(main_->current_page(), Page::Messenger) << "no page switch";
  QTest::keyClick(&main_->window(), '!');
  settle();
  // Looks for the key anywhere in the text, so the caret's place in the draft does not matter.
  EXPECT_TRUE(input->property("text").toString().contains(QStringLiteral("!")))
      << input->property("text").toString().toStdString();
}

// The peer starts showing: the stage takes the keys without a click, and
// gives them up when the showing ends.
TEST_F(MainWindowTest, CallScreenFocusGoesToTheStageAndBack) {
  build();
  main_->set_call_screen_focus(true);  // no call shown: nothing to focus, nothing breaks
  settle();
  main_->set_call_screen_focus(false);
  UiState& state = main_->ui_state();
  main_->select_page(Page::Home);
  // No settle() from here to the focus request: the stage is asked to take the keys before the
  // loop has run with the new state. Settling in between would test an easier order.
  state.set_call_phase(CallPhase::PeerSharing);
  state.set_peer_frame_width(640);
  state.set_peer_frame_height(360);
  main_->window().requestActivate();
  // The pass sets the focus in the same turn the stage appears.
  main_->set_call_screen_focus(true);
  settle();
  QQuickItem* stage = named("stage");
  ASSERT_NE(stage, nullptr);
  QQuickItem* scope = named("focus_scope");
  ASSERT_NE(scope, nullptr);
  // The keys are held by the scope item, so the focus is checked there and not on the stage, and
  // stage_flag() has to agree with it.
  EXPECT_TRUE(scope->hasActiveFocus());
  EXPECT_TRUE(state.stage_flag());
  // The phase stays at PeerSharing, so the focus is lost through this call and not because the
  // call ended.
  main_->set_call_screen_focus(false);
  settle();
  EXPECT_FALSE(scope->hasActiveFocus());
  EXPECT_FALSE(state.stage_flag());
}
