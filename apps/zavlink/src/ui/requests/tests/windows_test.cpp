// The three question windows with a facade and no controller: condition
// tables, texts by kind, countdowns, the remote-input guard of their clicks.
#include <QSignalSpy>

#include "ui/requests/tests/window_helpers.hpp"
#include "zavc/ui/question_facades.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui;
using namespace zavc::ui::requests::test;

namespace {

// Shows the QML window of the given type over a facade that the test owns. The window gets a bare
// pointer, so declare the facade before the Built: locals are destroyed in reverse order, and the
// window then goes first.
template <class F>
class Built {
 public:
  Built(const QString& type, F& facade) {
    WindowSpec spec;
    spec.type = type;
    // The cast makes the variant hold a plain QObject* whatever F is, including the QuestionFacade
    // base that the countdown test passes.
    spec.initial.insert(QStringLiteral("facade"), QVariant::fromValue(static_cast<QObject*>(&facade)));
    auto made = QmlWindow::create(spec);
    // A constructor cannot use ASSERT macros, so a QML error is thrown and gtest reports it as the
    // test's failure.
    if (!made) throw std::runtime_error(made.error().full());
    window_ = *made;
    window_->window().show();
    // Parks the pointer outside the window so that no item starts out hovered.
    QTest::mouseMove(&window_->window(), QPoint(-20, -20));
    QCoreApplication::processEvents();
  }
  QQuickWindow& w() { return window_->window(); }
  // A missing name is recorded as a failure, but the nullptr is still returned, because ASSERT
  // cannot be used in a function that returns a value. text() uses the pointer at once, so its
  // names must exist in the window.
  QQuickItem* item(const QString& name) {
    auto* i = find_item(w(), name);
    EXPECT_NE(i, nullptr) << name.toStdString();
    return i;
  }
  QString text(const QString& name, const char* prop = "text") { return item(name)->property(prop).toString(); }
  QImage shot() { return w().grabWindow(); }

 private:
  std::shared_ptr<QmlWindow> window_;
};

class QuestionWindows : public zavc::ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The offscreen platform cannot fix a window's size; X servers can.
    allow_warning("propagateSizeHints");
  }
};

}  // namespace

// Sets the facade's flags, builds a new window for each row and compares what it shows. In the
// view-only row all the request flags are false: that is a request too, with a permission list,
// and of the six rows just the two calls have none.
TEST_F(QuestionWindows, RequestWindowConditionTable) {
  struct Case {
    const char* what;
    bool connection, files, call, can_trust, trust;
    bool permissions, trust_row;
    int height;
    const char* caption;
    const char* accept;
    const char* warning_start;
    const char* control_note;
    const char* files_note;
    bool control_enabled, files_enabled, screen_on;
  } cases[] = {
      {"full", true, false, false, true, false, true, true, 800, "ВХОДЯЩИЙ ЗАПРОС", "Разрешить доступ", "Разрешайте",
       "Управление вашим компьютером", "Каждую передачу файлов вы подтвердите", true, true, true},
      {"full, trust on", true, false, false, true, true, true, true, 800, "ВХОДЯЩИЙ ЗАПРОС", "Разрешить и доверять",
       "Доверенное устройство", "Управление вашим компьютером", "Каждую передачу файлов вы подтвердите", true, true,
       true},
      {"files only", false, true, false, false, false, true, false, 740, "ВХОДЯЩИЙ ЗАПРОС", "Разрешить доступ",
       "Разрешайте", "Собеседник просит только файлы", "Каждую передачу файлов вы подтвердите", false, true, false},
      {"view only", false, false, false, false, false, true, false, 740, "ВХОДЯЩИЙ ЗАПРОС", "Разрешить доступ",
       "Разрешайте", "Собеседник просит только просмотр", "Только при управлении", false, false, true},
      {"call", false, false, true, false, false, false, false, 520, "ВХОДЯЩИЙ ЗВОНОК", "Ответить", "Только голос", "",
       "", false, false, false},
      {"call, trust on", false, false, true, false, true, false, false, 486, "ВХОДЯЩИЙ ЗВОНОК", "Ответить",
       "Доверенное устройство", "", "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RequestWindowFacade f;
    f.set_is_connection_request(c.connection);
    f.set_is_file_request(c.files);
    f.set_is_call(c.call);
    f.set_can_trust(c.can_trust);
    f.set_trust_device(c.trust);
    // The files flag also turns the files switch on, so in the row with trust on the switch is
    // still off. That is why its note still promises to ask about each transfer: trust alone does
    // not change it.
    f.set_allow_files(c.files);
    Built b(QStringLiteral("RequestWindow"), f);
    EXPECT_EQ(b.w().height(), c.height);
    EXPECT_EQ(b.w().title(), c.call ? "Zavlink — звонок" : "Zavlink — запрос на подключение");
    EXPECT_EQ(b.text("caption"), c.caption);
    EXPECT_EQ(b.item("accept")->property("text").toString(), c.accept);
    EXPECT_TRUE(b.text("warning_text").startsWith(c.warning_start));
    QObject* list = loaded(b.w(), "permissions");
    EXPECT_EQ(list != nullptr, c.permissions);
    // A call has no permission rows, so the lookups below would give null pointers.
    if (list == nullptr) continue;
    EXPECT_EQ(loaded(b.w(), "trust_option") != nullptr, c.trust_row);
    auto row = [&](const char* name) { return find_item(b.w(), name); };
    EXPECT_EQ(row("row_control")->property("note").toString(), c.control_note);
    EXPECT_EQ(row("row_files")->property("note").toString(), c.files_note);
    EXPECT_EQ(row("row_control")->isEnabled(), c.control_enabled);
    EXPECT_EQ(row("row_clipboard")->isEnabled(), c.control_enabled);
    EXPECT_EQ(row("row_files")->isEnabled(), c.files_enabled);
    // The screen row cannot be switched in any case that shows the list; its check mark just tells
    // whether the request includes the screen, which a files-only request does not.
    EXPECT_FALSE(row("row_screen")->isEnabled());
    EXPECT_EQ(row("row_screen")->property("checked").toBool(), c.screen_on);
    // The buttons stay at the bottom whatever the height.
    auto* decline = b.item("decline");
    // Measures the lower edge of the button in window coordinates: in the window 800 high it must
    // lie at 780, give or take one pixel for rounding.
    EXPECT_NEAR(decline->mapToScene(QPointF(0, decline->height())).y(), c.height - 20, 1);
  }
}

// Checks both directions: a click on a switch changes the facade, and a value set on the facade
// moves the switch. Then it repeats the clicks with the guard refusing them.
TEST_F(QuestionWindows, RequestWindowSwitchesWriteTheFacadeAndFollowIt) {
  RequestWindowFacade f;
  f.set_can_trust(true);
  f.set_allow_files(false);
  bool remote = false;
  // The guard captures the local by reference, so changing remote later in the test takes effect
  // on the next click without building the window again.
  f.set_click_guard([&] { return !remote; });
  Built b(QStringLiteral("RequestWindow"), f);
  // Clicks go to the track inside the row, found by its object name, and not to the middle of the
  // row.
  auto track = [&](const char* row) { return find_item(b.w(), QString(row))->findChild<QQuickItem*>("track"); };
  auto* files_row = find_item(b.w(), "row_files");

  click_at(b.w(), track("row_trust"));
  click_at(b.w(), track("row_files"));
  EXPECT_TRUE(f.trust_device());
  EXPECT_TRUE(f.allow_files());
  // This note needs trust and files both on. Turning files off below, with trust still on, brings
  // back the note about confirming each transfer.
  EXPECT_EQ(files_row->property("note").toString(), "С доверенного устройства файлы принимаются без вопросов");
  EXPECT_EQ(find_item(b.w(), "warning")->property("color").value<QColor>(), QColor("#2A1010"));
  click_at(b.w(), track("row_files"));
  EXPECT_EQ(files_row->property("note").toString(), "Каждую передачу файлов вы подтвердите");
  // No click here: the facade changes by itself and the switch has to follow.
  f.set_allow_control(false);
  EXPECT_FALSE(find_item(b.w(), "row_control")->property("checked").toBool());

  // Remote input may have made these clicks: nothing changes, nothing answers.
  QSignalSpy accepted(&f, &QuestionFacade::accept);
  QSignalSpy declined(&f, &QuestionFacade::decline);
  remote = true;
  click_at(b.w(), track("row_trust"));
  click_at(b.w(), b.item("accept"));
  click_at(b.w(), b.item("decline"));
  // Trust was on before the blocked click, so a click that got through would have turned it off.
  EXPECT_TRUE(f.trust_device());
  EXPECT_EQ(accepted.count() + declined.count(), 0);
  remote = false;
  // The same button answers once the guard allows it, which shows that the silence above came from
  // the guard and not from a click that missed.
  click_at(b.w(), b.item("accept"));
  EXPECT_EQ(accepted.count(), 1);
}

// Kinds 0 and 2 must give the same call texts, while kind 1 asks for control and has its own
// title, caption, buttons and explanation. The 45 seconds in the labels are the facade's default,
// as the test sets no count.
TEST_F(QuestionWindows, CallPromptTextsByKind) {
  const char* k_call_explained =
      "Ответьте, чтобы говорить. Откроется окно звонка: микрофон, громкость, «Начать демонстрацию» и «Завершить "
      "звонок».";
  struct Case {
    int kind;
    const char* title;
    const char* caption;
    const char* accept;
    const char* decline;
    const char* explanation;
  } cases[] = {
      {0, "Zavlink — звонок", "ЗВОНИТ ВАМ", "Ответить", "Отклонить · 45 с", k_call_explained},
      // The panel's full layout has no "Забрать управление" button (its
      // switch is "Мышь и клавиатура"): the text names no button.
      {1, "Zavlink — запрос управления", "ПРОСИТ УПРАВЛЕНИЕ МЫШЬЮ И КЛАВИАТУРОЙ", "Разрешить управление",
       "Отказать · 45 с",
       "Разрешите, и он сможет управлять этим компьютером, пока идёт показ экрана. Забрать управление можно в любой "
       "момент на панели сеанса; показ при этом продолжится."},
      {2, "Zavlink — звонок", "ЗВОНИТ ВАМ", "Ответить", "Отклонить · 45 с", k_call_explained},
  };
  for (const auto& c : cases) {
    CallPromptFacade f;
    f.set_prompt_kind(static_cast<PromptKind>(c.kind));
    // Eighty wide letters cannot fit on the line, so the checks below can tell cutting the name
    // short from wrapping it.
    f.set_peer_name(QString(80, QChar(u'Ж')));
    Built b(QStringLiteral("CallWindow"), f);
    EXPECT_EQ(b.w().title(), c.title);
    EXPECT_EQ(b.text("caption"), c.caption);
    EXPECT_EQ(b.item("accept")->property("text").toString(), c.accept);
    EXPECT_EQ(b.item("decline")->property("text").toString(), c.decline);
    EXPECT_EQ(b.text("explanation"), c.explanation);
    EXPECT_EQ(b.item("line")->property("lineCount").toInt(), 1) << "a long name stays on one line";
    EXPECT_TRUE(b.item("line")->property("truncated").toBool());
    EXPECT_EQ(b.item("decline")->height(), 48);
    EXPECT_EQ(b.item("accept")->height(), 52);
    // The buttons differ in height, 48 against 52, so equal y means that their tops line up and
    // their lower edges are 4 pixels apart.
    EXPECT_EQ(b.item("decline")->y(), b.item("accept")->y());
  }
}

// Each window says "no answer" once, on the tick that reaches 0 (never a
// refusal: nobody clicked); a count set to 0 or below never ends; a count
// set above 0 again runs again.
TEST_F(QuestionWindows, CountdownsRunOutOnce) {
  struct Case {
    const char* type;
    int start;
    const char* label_at_zero;
  } cases[] = {{"CallWindow", 45, "Отклонить · 0 с"},
               {"RequestWindow", 75, "Отклонить · 0 с"},
               {"IncomingFilesWindow", 120, "Отклонить · 0 с"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<QuestionFacade> f;
    if (QString(c.type) == "CallWindow") f = std::make_unique<CallPromptFacade>();
    if (QString(c.type) == "RequestWindow") f = std::make_unique<RequestWindowFacade>();
    if (QString(c.type) == "IncomingFilesWindow") f = std::make_unique<IncomingFilesFacade>();
    // The default count differs by window, so it is read before the test puts in its own short
    // one.
    EXPECT_EQ(f->seconds_left(), c.start);
    // Ticks of 10 ms and a count of 3 make the whole countdown last about 30 ms of virtual time
    // instead of a minute or more.
    f->set_tick_ms(10);
    f->set_seconds_left(3);
    // Despite its name, declined counts timed_out signals; refused is the one that counts decline.
    // Both are connected before the window is built, so no signal can be missed.
    QSignalSpy declined(f.get(), &QuestionFacade::timed_out);
    QSignalSpy refused(f.get(), &QuestionFacade::decline);
    Built b(QString(c.type), *f);
    // The timer's first tick falls anywhere in its first interval of
    // virtual time (the animation clock starts with it), so the count is
    // read as it falls, in steps shorter than a tick.
    int took_ms = 0;
    // Advances 5 ms at a time until the count is no higher than left, and gives up after 200 ms so
    // that a stopped countdown fails the check instead of hanging. The time used stays in took_ms
    // for the caller to read.
    const auto tick_down_to = [&](int left) {
      for (took_ms = 0; took_ms < 200 && f->seconds_left() > left; took_ms += 5) advance(5);
      return f->seconds_left();
    };
    EXPECT_EQ(tick_down_to(1), 1);
    EXPECT_EQ(declined.count(), 0);
    EXPECT_EQ(tick_down_to(0), 0);
    // The count was seen at 1 within a step of its tick, so the next tick is due 10 ms later: two
    // steps of 5.
    EXPECT_EQ(took_ms, 10) << "one second of the countdown per tick";
    EXPECT_EQ(declined.count(), 1);
    // Time for about ten more ticks: the count must stay at 0 and the signal must not come again.
    advance(100);
    EXPECT_EQ(f->seconds_left(), 0);
    EXPECT_EQ(declined.count(), 1) << "it runs out once";
    EXPECT_EQ(b.item("decline")->property("text").toString(), c.label_at_zero);

    // A count set below 0 is kept as it is: it neither falls further nor reports a timeout.
    f->set_seconds_left(-5);
    advance(100);
    EXPECT_EQ(declined.count(), 1);
    EXPECT_EQ(f->seconds_left(), -5);
    f->set_seconds_left(1);
    // Half an interval after the restart. A tick left over from the earlier run would already have
    // taken the count from 1 to 0 here.
    advance(5);
    EXPECT_EQ(declined.count(), 1) << "a full interval after the restart";
    advance(40);
    EXPECT_EQ(declined.count(), 2);
    // Two timeouts have passed by now, and neither may also have been sent as a decline.
    EXPECT_EQ(refused.count(), 0);
  }
}

// Follows one window through changes of its facade: optional lines that come and go, the guarded
// option, then a full list that must not push the buttons off the screen.
TEST_F(QuestionWindows, FilesWindowRowsLinesAndOption) {
  IncomingFilesFacade f;
  // Runs the model checks while the list is still empty, before the test's own rows go in.
  zavc::ui::test::check_model(f.file_rows());
  f.set_headline("Компьютер Ира хочет передать файлы");
  f.file_rows().set_rows({{"отчёт.pdf", "2 КБ", false}, {"фото", "3 файла · 3,0 МБ", true}});
  f.set_total_text("4 файла · 1 папка · 3,0 МБ");
  f.set_save_folder("/home/user/Загрузки/Zavlink");
  bool remote = false;
  f.set_click_guard([&] { return !remote; });
  Built b(QStringLiteral("IncomingFilesWindow"), f);
  EXPECT_EQ(b.w().title(), "Zavlink — входящие файлы");
  EXPECT_EQ(b.w().width(), 460);
  EXPECT_GE(b.w().height(), 420);
  EXPECT_EQ(named(b.w(), "file_row").size(), 2);
  // Both lines sit in Loaders, so while there is nothing to say they do not exist at all, rather
  // than being hidden.
  EXPECT_EQ(loaded(b.w(), "more_line"), nullptr);
  EXPECT_EQ(loaded(b.w(), "old_peer_note"), nullptr);
  f.set_more_text("и ещё 3");
  f.set_peer_is_old(true);
  // Lets the window react to the new values before the Loaders are looked at.
  QCoreApplication::processEvents();
  // ASSERT, because the next line reads a property through this pointer.
  ASSERT_NE(loaded(b.w(), "more_line"), nullptr);
  EXPECT_EQ(loaded(b.w(), "more_line")->property("text").toString(), "и ещё 3");
  EXPECT_NE(loaded(b.w(), "old_peer_note"), nullptr);
  // An empty text must unload the line again, not leave a blank one.
  f.set_more_text("");
  QCoreApplication::processEvents();
  EXPECT_EQ(loaded(b.w(), "more_line"), nullptr);

  auto* option = b.item("auto_accept");
  // The blocked click comes first, while the option is still off; the same click then turns it on
  // once the guard allows it.
  remote = true;
  click_at(b.w(), option);
  EXPECT_FALSE(f.auto_accept());
  remote = false;
  click_at(b.w(), option);
  EXPECT_TRUE(f.auto_accept());
  // The tick mark is also a Loader's item, so finding it shows that the box is drawn as checked
  // and not just that the facade changed.
  EXPECT_NE(loaded(b.w(), "tick"), nullptr);
  QSignalSpy accepted(&f, &QuestionFacade::accept);
  click_at(b.w(), b.item("accept"));
  EXPECT_EQ(accepted.count(), 1);

  // 20 rows (the most the controller lists) keep the buttons on screen.
  std::vector<IncomingFileItem> rows;
  for (int i = 0; i < 20; ++i) rows.push_back({QString("file-%1.bin").arg(i), "1 КБ", false});
  f.file_rows().set_rows(rows);
  f.set_more_text("и ещё 235");
  QCoreApplication::processEvents();
  auto* accept = b.item("accept");
  // The button's lower edge must stay at least 19 pixels above the window's: the usual margin of
  // 20 less one for rounding.
  EXPECT_LE(accept->mapToScene(QPointF(0, accept->height())).y(), b.w().height() - 19);
  // The window may grow with its rows, but only up to this height.
  EXPECT_LE(b.w().height(), 1000);
}

// Draws the windows in typical states and saves one montage for each window type. No pixels are
// compared, so the pictures are for a person to look at.
TEST_F(QuestionWindows, Screenshots) {
  QList<QPair<QString, QImage>> requests;
  // Fills in common values first and then runs setup, so each picture can override what differs.
  // The facade and the window end with the call; only the image is kept.
  auto request = [&](const QString& title, auto setup) {
    RequestWindowFacade f;
    f.set_headline("Компьютер 482 913 053 хочет подключиться");
    f.set_peer_id_text("482 913 053");
    f.set_claimed_name("Ноутбук Иры");
    f.set_route("через сервер Zavlink");
    f.set_check_code("12 34 56");
    f.set_seconds_left(70);
    setup(f);
    Built b(QStringLiteral("RequestWindow"), f);
    // Gives animations time to settle before the picture is taken.
    advance(200);
    requests << qMakePair(title, b.shot());
  };
  request("полный доступ", [](RequestWindowFacade& f) { f.set_can_trust(true); });
  request("с доверием", [](RequestWindowFacade& f) {
    f.set_can_trust(true);
    f.set_trust_device(true);
    f.set_allow_files(true);
  });
  // A sender without an ID: the headline uses the claimed name and the ID field shows the start of
  // the key, in the form request_view produces.
  request("только файлы", [](RequestWindowFacade& f) {
    f.set_headline("«Ира» хочет передать файлы");
    f.set_peer_id_text("нет · ключ 3fa9c2d1");
    f.set_route("напрямую");
    f.set_is_connection_request(false);
    f.set_is_file_request(true);
    f.set_allow_control(false);
    f.set_allow_clipboard(false);
    f.set_allow_files(true);
  });
  request("звонок", [](RequestWindowFacade& f) {
    f.set_headline("Компьютер 482 913 053 звонит вам");
    f.set_is_connection_request(false);
    f.set_is_call(true);
    f.set_allow_control(false);
    f.set_allow_clipboard(false);
  });
  zavc::ui::test::save_shot("request_window", zavc::ui::test::montage(requests));

  QList<QPair<QString, QImage>> prompts;
  // Kind 2 is left out because its texts are the same as those of kind 0.
  for (int kind : {0, 1}) {
    CallPromptFacade f;
    f.set_prompt_kind(static_cast<PromptKind>(kind));
    f.set_peer_name(kind == 0 ? "482 913 053 · Ира" : "Ира · 482 913 053 · напрямую");
    Built b(QStringLiteral("CallWindow"), f);
    advance(200);
    prompts << qMakePair(QString(kind == 0 ? "звонок" : "управление"), b.shot());
  }
  zavc::ui::test::save_shot("call_prompt", zavc::ui::test::montage(prompts));

  QList<QPair<QString, QImage>> files;
  {
    IncomingFilesFacade f;
    f.set_headline("Компьютер Ира хочет передать файлы");
    f.file_rows().set_rows({{"Отчёт за квартал — окончательная версия с правками.pdf", "2,4 МБ", false},
                            {"фото с отпуска", "128 файлов · 1,2 ГБ", true},
                            {"notes.txt", "3 КБ", false}});
    f.set_more_text("и ещё 2");
    f.set_total_text("131 файл · 1,2 ГБ");
    f.set_save_folder("/home/user/Загрузки/Zavlink");
    Built b(QStringLiteral("IncomingFilesWindow"), f);
    advance(200);
    files << qMakePair(QStringLiteral("пакет"), b.shot());
  }
  {
    IncomingFilesFacade f;
    f.set_headline("Компьютер 482 913 053 хочет передать файлы");
    f.file_rows().set_rows({{"договор.docx", "54 КБ", false}});
    f.set_total_text("1 файл · 54 КБ");
    f.set_save_folder("/home/user/Загрузки/Zavlink");
    f.set_peer_is_old(true);
    f.set_auto_accept(true);
    Built b(QStringLiteral("IncomingFilesWindow"), f);
    advance(200);
    files << qMakePair(QStringLiteral("старая версия, галочка"), b.shot());
  }
  zavc::ui::test::save_shot("incoming_files", zavc::ui::test::montage(files));
}
