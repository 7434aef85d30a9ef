// The home page's components over a detached main-window facade: which
// parts exist in each state, the field's gating and paste, the picker, the
// waiting dots' timing, the narrow band of the status line, the recent
// cards, and screenshots of the states at 980 px.
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/list_model.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_test.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::test {
namespace {

// Shared fixture: each test but the screenshot one calls show() with a QML snippet, then drives
// the facade through its setters, or the scene through clicks and keys, and reads the outcome from
// the other side. Signals that leave the facade are recorded in starts_ and chosen_, so a test can
// tell that a press was passed on or ignored. Changes reach the scene through bindings, which is
// why checks of the scene generally follow a settle().
class HomePageTest : public UiTest {
 protected:
  // Hosts `body` (which may use `main`) and hands it the facade.
  QQuickItem* show(const QString& body, int width = 900, int height = 1000) {
    main_ = MainWindow::create_detached();
    main_->recheck_connect_target();
    // Both lambdas capture the fixture itself. They are connected before the snippet is hosted, so
    // no emission from the scene is missed.
    QObject::connect(main_.get(), &MainWindow::start_connect, [this] { ++starts_; });
    QObject::connect(main_.get(), &MainWindow::recent_card_chosen, [this](const QString& t) { chosen_ << t; });
    // The property is declared in the hosted root but stays null until it is set below, so the
    // snippet's bindings are first evaluated without a facade. A snippet that reads main directly
    // has to guard against null, as the server pill's bindings do.
    QQuickItem* content = host(QStringLiteral("property MainWindowFacade main\n") + body, width, height);
    main_->attach(&qwindow(), &window().ui_state());
    qwindow().setProperty("main", QVariant::fromValue(main_.get()));
    settle();
    return content;
  }

  // Optional parts sit in Loaders, so a part exists exactly when its Loader is active. A null
  // pointer counts as inactive.
  static bool active(QObject* loader) { return loader && loader->property("active").toBool(); }

  std::shared_ptr<MainWindow> main_;
  // Emissions of start_connect since show(); tests compare running totals and do not reset it
  // between steps.
  int starts_ = 0;
  // Targets carried by recent_card_chosen, in the order the cards were pressed.
  QStringList chosen_;
};

TEST_F(HomePageTest, ConnectCardPartsFollowThePhase) {
  show(R"(ConnectCard { objectName: "card"; main: window_root.main; width: 600 })");
  // Every part is checked in every case, so a part not listed as present must be absent.
  // Forgetting to hide one fails just as forgetting to show one does.
  const char* parts[] = {"purpose_picker", "method_choice",  "waiting_card",  "code_panel",       "error_notice",
                         "window_notice",  "connect_button", "cancel_button", "disconnect_button"};
  // The rows also pin which input wins: the error notice appears only in phase 0, a verification
  // code swaps the waiting card for the code panel in phase 1, and phase 3 shows none of the nine
  // parts even with both texts set.
  struct Case {
    int phase;
    const char* code;
    const char* error;
    std::vector<const char*> present;
  } cases[] = {
      {0, "", "", {"purpose_picker", "method_choice", "connect_button"}},
      {0, "", "Отклонено", {"purpose_picker", "method_choice", "error_notice", "connect_button"}},
      {1, "", "Отклонено", {"waiting_card", "cancel_button"}},
      {1, "12 34 56", "", {"code_panel", "cancel_button"}},
      {2, "", "Отклонено", {"window_notice", "disconnect_button"}},
      {3, "12 34 56", "x", {}},
  };
  // All three inputs are written for each case, so nothing carries over from the case before.
  for (const auto& c : cases) {
    main_->set_verification_code(c.code);
    main_->set_connect_error_text(c.error);
    main_->set_connect_phase(static_cast<ConnectPhase>(c.phase));
    settle();
    for (const char* p : parts) {
      // Comparing through string_view matches the characters; two const char* would compare
      // addresses, which need not be equal for equal literals.
      const bool want = std::find_if(c.present.begin(), c.present.end(),
                                     [&](const char* q) { return std::string_view(q) == p; }) != c.present.end();
      EXPECT_EQ(active(find(p)), want) << "phase " << c.phase << " code '" << c.code << "' part " << p;
    }
  }
}

TEST_F(HomePageTest, ConnectButtonByCheckAndPurpose) {
  show(R"(ConnectCard { objectName: "card"; main: window_root.main; width: 600 })");
  // The name belongs to the Loader, so the button itself is reached through its item property.
  // That is null while the Loader is inactive.
  auto* button = qobject_cast<QQuickItem*>(find("connect_button")->property("item").value<QObject*>());
  ASSERT_NE(button, nullptr);
  EXPECT_DOUBLE_EQ(button->opacity(), 0.45) << "empty field";
  // The dimmed button still receives the click here; what matters is that no start_connect comes
  // out of it.
  click(child(button, "action_area"));
  EXPECT_EQ(starts_, 0);
  main_->set_connect_text("482913053");
  settle();
  EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
  click(child(button, "action_area"));
  EXPECT_EQ(starts_, 1);
  // Purpose 0 has no flag of its own: in the loop below all three setters then get false, and the
  // caption falls back to the plain one.
  const std::pair<int, const char*> captions[] = {
      {0, "Подключиться"}, {1, "Смотреть экран"}, {2, "Позвонить"}, {3, "Открыть передачу файлов"}};
  for (auto [purpose, caption] : captions) {
    main_->set_purpose_watch(purpose == 1);
    main_->set_purpose_call(purpose == 2);
    main_->set_purpose_files(purpose == 3);
    settle();
    EXPECT_EQ(child(button, "action_caption")->property("text").toString(), caption);
  }
}

TEST_F(HomePageTest, FieldGatingPasteFontAndEnter) {
  show(R"(ConnectField { objectName: "field"; main: window_root.main; width: 600; height: 64 })");
  auto* input = item("connect_input");
  auto* frame = item("field_frame");
  EXPECT_TRUE(active(find("placeholder")));
  // Key events sent to the window go to the item with active focus, so the input must hold it
  // before the typing starts.
  input->forceActiveFocus();
  for (char ch : std::string("482913053")) QTest::keyClick(&qwindow(), ch);
  settle();
  EXPECT_EQ(input->property("text").toString(), "482 913 053") << "the formatter's text replaces the typed one";
  EXPECT_EQ(main_->connect_text(), "482 913 053");
  // Nine digits plus the two inserted spaces make 11, so the cursor sits at the end. Had it kept
  // its place from before the reformatting, the next digit would land inside the text.
  EXPECT_EQ(input->property("cursorPosition").toInt(), 11);
  EXPECT_FALSE(active(find("placeholder")));
  EXPECT_EQ(input->property("font").value<QFont>().pixelSize(), 26);
  // border is a grouped property, so its colour is read through the object it returns. This is the
  // colour of the focused field.
  EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#F2B53A"));

  // Enter: only while idle and the check says usable.
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  EXPECT_EQ(starts_, 1);
  main_->set_connect_phase(ConnectPhase::Connecting);
  settle();
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  // Still 1: the target is as usable as before, so the phase alone holds Enter back.
  EXPECT_EQ(starts_, 1);
  EXPECT_FALSE(input->isEnabled());
  EXPECT_DOUBLE_EQ(item("paste_button")->opacity(), 0.45);
  main_->set_connect_phase(ConnectPhase::Idle);
  settle();

  // Paste replaces everything and goes through the formatter.
  QGuiApplication::clipboard()->setText("482913053");
  // Leaves text in the input that the paste must replace; any of it left over would show up in the
  // comparison below.
  input->setProperty("text", "something else entirely");
  click(item("paste_area"));
  settle();
  EXPECT_EQ(input->property("text").toString(), "482 913 053");
  QGuiApplication::clipboard()->setText("как дела");
  click(item("paste_area"));
  settle();
  // Text that is not an ID comes through the formatter unchanged.
  EXPECT_EQ(main_->connect_text(), "как дела");
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  EXPECT_EQ(starts_, 1) << "Enter on an unusable text does nothing";

  // 14 characters stay large, the fifteenth shrinks the font.
  main_->set_connect_text("12345678901234");
  settle();
  EXPECT_EQ(input->property("font").value<QFont>().pixelSize(), 26);
  main_->set_connect_text("123456789012345");
  settle();
  EXPECT_EQ(input->property("font").value<QFont>().pixelSize(), 16);

  // Without focus an unusable text shows the error border.
  main_->set_connect_text("как дела");
  input->setFocus(false);
  // Moves the active focus to another item, since the border colour depends on whether the field
  // has it.
  item("paste_button")->forceActiveFocus();
  settle();
  EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#5A2E2A"));
}

TEST_F(HomePageTest, PurposePickerWritesAllThreeFlags) {
  show(R"(ConnectPurposePicker { main: window_root.main; width: 560 })");
  EXPECT_EQ(item("purpose_description")->property("text").toString(), "Видите экран и управляете мышью и клавиатурой.");
  // Two choices in a row: the second must also clear the flag set by the first, or the call flag
  // would still be true below.
  click(item("purpose_2"));
  click(item("purpose_1"));
  EXPECT_TRUE(main_->purpose_watch());
  EXPECT_FALSE(main_->purpose_call());
  EXPECT_FALSE(main_->purpose_files());
  EXPECT_EQ(main_->connect_purpose(), ConnectPurpose::Watch);
  EXPECT_EQ(item("purpose_description")->property("text").toString(), "Только смотрите на экран, без управления.");
  // Written on the facade, past the picker, so nothing clears the earlier choice. The watch flag
  // is still set from the click, which makes all three true at once, and the picker must still
  // settle on one.
  main_->set_purpose_files(true);
  main_->set_purpose_call(true);
  settle();
  EXPECT_TRUE(item("purpose_2")->property("selected").toBool()) << "the call wins over files and view";
  click(item("purpose_0"));
  EXPECT_EQ(main_->connect_purpose(), ConnectPurpose::Control);
  // Control is the absence of all three flags, so choosing it has to clear each of them.
  EXPECT_FALSE(main_->purpose_watch() || main_->purpose_call() || main_->purpose_files());
}

TEST_F(HomePageTest, MethodMenuChoosesAndCloses) {
  // The wrapper leaves 400 px above and below itself in the 1000 px window, so the menu has room
  // to open.
  show(R"(Item { y: 400; width: 560; height: 200; ConnectMethodChoice { main: window_root.main; width: 560 } })");
  EXPECT_EQ(item("method_value")->property("text").toString(), "Авто — самый быстрый путь");
  click(item("method_area"));
  (void)grab();  // the menu's rows are placed with its first frame
  // The same row pointer is used after the menu closes and opens again, so the test relies on the
  // rows being hidden rather than destroyed.
  auto* row = item("method_item_2");
  ASSERT_NE(row, nullptr);
  click(child(row, "area"));
  settle();
  EXPECT_EQ(main_->connect_method_index(), ConnectMethod::Ip);
  EXPECT_EQ(item("method_value")->property("text").toString(), "По IP — адрес и порт");
  EXPECT_FALSE(row->isVisible()) << "the menu closed";
  // Escape closes it too, choosing nothing.
  click(item("method_area"));
  (void)grab();
  ASSERT_TRUE(row->isVisible());
  QTest::keyClick(&qwindow(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(row->isVisible()) << "Escape closed the menu";
  EXPECT_EQ(main_->connect_method_index(), ConnectMethod::Ip);
  // A value outside the menu's entries: the name and the description are both empty, and only the
  // separator between them remains.
  main_->set_connect_method_index(static_cast<ConnectMethod>(7));
  settle();
  EXPECT_EQ(item("method_value")->property("text").toString(), " — ");
}

TEST_F(HomePageTest, WaitDotsMoveEvery320Ms) {
  show(R"(ConnectWaitDots { objectName: "dots" })");
  // Gives the index of the first dot in the highlight colour, or -1 when none has it. Three steps
  // of 320 ms bring it back to dot 0, a cycle of 960 ms.
  auto lit = [&] {
    for (int i = 0; i < 3; ++i) {
      if (item(QStringLiteral("dot_%1").arg(i))->property("color").value<QColor>() == QColor("#F2B53A")) return i;
    }
    return -1;
  };
  EXPECT_EQ(lit(), 0);
  advance(320);
  EXPECT_EQ(lit(), 1);
  advance(320);
  EXPECT_EQ(lit(), 2);
  advance(320);
  EXPECT_EQ(lit(), 0);
}

TEST_F(HomePageTest, ThisComputerCardServerStatesAndNarrowBand) {
  // The conditionals cover the time before show() sets main. The pill gets only a flag for whether
  // there is an error text, while the card reads the facade itself.
  show(R"(Column { width: 500
            ServerStatusPill { objectName: "pill"; state_code: window_root.main ? window_root.main.server_state : UiStates.ServerState.Connecting
                               id_missing: window_root.main ? window_root.main.server_error_text !== "" : false }
            ThisComputerCard { objectName: "card"; main: window_root.main; width: 500 } })");
  // The rows separate the server state from the ID. Ready without an ID still says the ID is being
  // fetched, an error changes the pill only while offline, and a leftover error is ignored once
  // the server is ready.
  struct Case {
    ServerState state;
    const char* id;
    const char* error;
    const char* pill;
    const char* explanation_start;
    bool retry;
  } cases[] = {
      {ServerState::Connecting, "", "", "Подключаюсь к серверу…", "Получаю ID у сервера…", false},
      {ServerState::Ready, "", "", "Готово к подключению · сквозное шифрование", "Получаю ID у сервера…", false},
      {ServerState::Ready, "482 913 053", "", "Готово к подключению · сквозное шифрование", "Продиктуйте ID", false},
      {ServerState::Offline, "482 913 053", "", "Нет связи с сервером · пробую снова",
       "Нет связи с сервером. Подключусь сам", true},
      {ServerState::Offline, "", "Сервер отказал.", "Сервер не выдал ID · работают сеть, IP и запасной режим",
       "Сервер отказал. Пока", true},
      {ServerState::Ready, "482 913 053", "Сервер отказал.", "Готово к подключению · сквозное шифрование",
       "Продиктуйте ID", false},
  };
  for (const auto& c : cases) {
    main_->set_server_state(c.state);
    main_->set_device_id_text(c.id);
    main_->set_server_error_text(c.error);
    settle();
    EXPECT_EQ(child(item("pill"), "pill_text")->property("text").toString(), c.pill)
        << static_cast<int>(c.state) << c.error;
    // Only the start is compared, because the rest depends on which other ways of connecting are
    // on. The exact sentences are checked after the loop.
    EXPECT_TRUE(item("server_explanation")->property("text").toString().startsWith(c.explanation_start))
        << item("server_explanation")->property("text").toString().toStdString();
    EXPECT_EQ(active(find("server_retry_link")), c.retry);
    // Copying follows the ID text and not the server state, so an ID already received can still be
    // copied while offline.
    EXPECT_EQ(active(find("copy_id_button")), std::string_view(c.id) != "");
    EXPECT_EQ(item("own_id_area")->property("enabled").toBool(), std::string_view(c.id) != "");
  }
  // With the server unreachable, only the ways that are on are named.
  main_->set_server_state(ServerState::Offline);
  main_->set_device_id_text("");
  main_->set_server_error_text("");
  main_->set_lan_visible(false);
  main_->set_lan_visible_text("выключено");
  main_->set_ip_accept(false);
  settle();
  // With the local network, IP and the fallback code all off, the text must end here, with no
  // sentence offering another way.
  EXPECT_EQ(item("server_explanation")->property("text").toString(),
            "Нет связи с сервером. Подключусь сам, как только связь появится.");
  main_->set_fallback_code("abcd efgh");
  settle();
  EXPECT_EQ(item("server_explanation")->property("text").toString(),
            "Нет связи с сервером. Подключусь сам, как только связь появится. Пока к вам можно подключиться по коду "
            "ниже.");
  save_shot("home-offline-code-only", grab());
  main_->set_lan_visible(true);
  main_->set_lan_visible_text("включено");
  main_->set_fallback_code("");
  // "Настроить" beside the IP line opens the settings page.
  click(child(item("ip_row"), "link_part"));
  EXPECT_EQ(main_->current_page(), Page::Settings);
  main_->set_current_page(Page::Home);

  main_->set_device_id_text("");
  settle();
  // The placeholder keeps the shape of an ID, three groups of three.
  EXPECT_EQ(item("own_id")->property("text").toString(), "··· ··· ···");
  EXPECT_FALSE(active(find("card_badge")));
  main_->set_card_badge_text("office-pc");
  settle();
  EXPECT_TRUE(active(find("card_badge")));

  // The fallback code stays hidden until the eye is pressed.
  main_->set_fallback_code("abcd efgh");
  settle();
  EXPECT_NE(item("fallback_code_text")->property("text").toString(), "abcd efgh");
  click(child(item("fallback_eye"), "button_area"));
  EXPECT_EQ(item("fallback_code_text")->property("text").toString(), "abcd efgh");

  // The IP line drops its detail for the link only in the 400…424 band.
  main_->set_ip_accept(false);
  // The widths are picked to fall on both sides of each edge of the band.
  for (int width : {1100, 1150, 1152, 1179, 1180, 1199, 1200, 1300}) {
    qwindow().resize(width, 1000);
    settle();
    // Width of one of two columns with a 16 px gap, the content being capped at 1040: content of
    // 816 gives 400, 864 gives 424 and the cap gives 512. The band includes 400 and excludes 424.
    // The card here keeps its fixed 500 px, so the detail must follow the facade's page width and
    // not the card's own.
    const double band = (std::min(main_->page_content_width(), 1040.0) - 16) / 2;
    EXPECT_EQ(active(child(item("ip_row"), "detail_part")), !(band >= 400 && band < 424)) << width << " " << band;
  }
}

TEST_F(HomePageTest, RecentCardsCountAndChoice) {
  show(R"(RecentComputersSection { main: window_root.main; width: 1040 })", 1400);
  RecentComputerModel* model = &main_->recent_computers();
  check_model(*model);
  settle();
  EXPECT_TRUE(active(find("recent_empty")));
  std::vector<RecentComputerRow> rows;
  for (int i = 0; i < 5; ++i) {
    // The fields are filled by position: the fifth is the target that a press reports, the last
    // marks the computer as online. Only row 0 has a presence text, while every row has a detail.
    rows.push_back({"", QString::number(i), i == 0 ? "в сети" : "", "через сервер · 5 мин назад",
                    QStringLiteral("target-%1").arg(i), QStringLiteral("Компьютер %1").arg(i), i == 0});
  }
  model->set_rows(rows);
  settle();
  EXPECT_FALSE(active(find("recent_empty")));
  int shown = 0;
  // All five cards must exist even when some do not fit; the surplus ones are hidden, and the
  // visible count has to agree with the facade's own.
  for (int i = 0; i < 5; ++i) shown += item(QStringLiteral("recent_card_%1").arg(i))->isVisible() ? 1 : 0;
  EXPECT_EQ(shown, main_->recent_rows_shown());
  auto* second = item("recent_card_1");
  click(child(second, "card_area"));
  EXPECT_EQ(chosen_, QStringList{"target-1"});
  EXPECT_TRUE(active(child(item("recent_card_0"), "online_dot")));
  // Row 0 has both texts and shows its presence; row 1 has no presence text and shows the detail.
  EXPECT_TRUE(active(child(item("recent_card_0"), "presence_line")));
  EXPECT_TRUE(active(child(second, "detail_line")));
}

// The home page inside the real main window, state by state, at 980 px and
// at the default width.
TEST_F(HomePageTest, ScreenshotsOfTheStates) {
  // Builds its own window instead of calling show(), so main_, starts_ and chosen_ play no part in
  // this test.
  auto made = MainWindow::create();
  ASSERT_TRUE(made) << made.error().full();
  std::shared_ptr<MainWindow> w = *made;
  w->recheck_connect_target();
  RecentComputerModel* model = &w->recent_computers();
  w->window().resize(980, 1500);
  w->window().show();
  // Parks the pointer outside the window so that no element is drawn hovered.
  QTest::mouseMove(&w->window(), QPoint(-20, -20));
  settle();
  QList<QPair<QString, QImage>> shots;
  // The file number is the count of shots taken so far, so the eight calls write 0 to 7. The
  // caption is used only in the montage. States build on one another: whatever a step sets stays
  // for later shots until it is changed, so moving a step changes the pictures after it.
  auto take = [&](const QString& name) {
    settle();
    advance(50);
    const QImage shot = w->window().grabWindow();
    save_shot(QStringLiteral("home-980-%1").arg(shots.size()), shot);
    shots << qMakePair(name, shot);
  };
  take("сервер: подключаюсь");
  w->set_server_state(ServerState::Offline);
  w->set_server_offline_reason("Сервер не отвечает.");
  take("нет связи с сервером");
  w->set_server_state(ServerState::Ready);
  w->set_device_id_text("482 913 053");
  w->set_card_badge_text("office-pc");
  w->set_fallback_code("ybnd rfg8 ejkm cpqx ot1u wisz a345 h769 ybnd rfg8 ejkm cpqx ot1u");
  w->set_lan_visible(true);
  w->set_ip_accept_text("выключено");
  take("готово, пустой список");
  model->set_rows({{"482 913 053", "М", "в сети", "", "482913053", "Мама", true},
                   {"", "1", "", "по IP · 5 мин назад", "10.0.0.5:7844", "10.0.0.5:7844", false},
                   {"", "6", "", "через сервер · вчера", "615 220 347", "615 220 347", false}});
  w->set_connect_text("482 913 053");
  take("ID введён, недавние");
  w->set_connect_status_text("ищу компьютер через сервер…");
  w->set_connect_phase(ConnectPhase::Connecting);
  take("подключение");
  w->set_verification_code("12 34 56");
  w->set_connect_status_text("ждём подтверждения на том компьютере…");
  take("код проверки");
  w->set_verification_code("");
  w->set_session_peer_label("Ира · 482 913 053 · через сервер");
  w->set_connect_phase(ConnectPhase::Connected);
  take("сеанс идёт");
  // Set before the return to Idle, the phase in which the notice is shown.
  w->set_connect_error_text("Компьютер не найден: ID никому не выдан.");
  w->set_connect_phase(ConnectPhase::Idle);
  take("ошибка");
  save_shot("home-states-980", montage(shots));
  w->window().resize(1280, 900);
  settle();
  save_shot("home-1280", w->window().grabWindow());
  w.reset();
  settle();
}

}  // namespace
}  // namespace zavc::ui::test
