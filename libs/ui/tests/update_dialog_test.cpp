// The update dialog over a detached facade: the caption, the enabled
// buttons and the optional parts of each state, the clamped progress fill,
// the two actions, and screenshots of the states.
#include <QColor>
#include <QSignalSpy>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {
namespace {

// Hosts an UpdateDialog bound to a detached MainWindow, drives it through the dialog facade's
// setters and reads the outcome back from named QML items. Each test calls show() first, because
// dialog() goes through main_, which is null until then. State flows from a setter through
// settle() to the item properties; clicks flow back from a button's touch child to the facade's
// signals, which spies count.
class UpdateDialogTest : public UiTest {
 protected:
  void show() {
    main_ = MainWindow::create_detached();
    // The scene gets the facade as a raw pointer in the root's main property, and the dialog reads
    // it from there; main_ is what keeps the object alive.
    host(QStringLiteral("property MainWindowFacade main\n"
                        "UpdateDialog { objectName: \"dialog\"; main: window_root.main; anchors.fill: parent }"),
         800, 600, {{QStringLiteral("main"), QVariant::fromValue(main_.get())}});
    main_->attach(&qwindow(), &window().ui_state());
    dialog().set_update_version("0.31");
    settle();
  }
  UpdateDialogFacade& dialog() { return *main_->update_dialog(); }
  // The caption is looked up inside the given button, since both buttons are asked for a child of
  // the same name.
  QString caption(const QString& button) { return child(find(button), "caption")->property("text").toString(); }
  // An item's visible property is also false when a parent is hidden, so this tells what is shown
  // and not just the item's own flag.
  bool visible(const QString& name) { return find(name)->property("visible").toBool(); }

  std::shared_ptr<MainWindow> main_;
};

TEST_F(UpdateDialogTest, EachStateItsCaptionButtonsAndParts) {
  show();
  // The three states without an offer (None, Checking, UpToDate) keep the usual caption but
  // disable the start button, while later stays enabled. Installing is the one row where both are
  // disabled.
  const struct {
    UpdateState state;
    const char* caption;
    bool start_enabled, later_enabled, progress, bar, warning;
  } cases[] = {
      {UpdateState::Available, "Обновить", true, true, false, false, true},
      {UpdateState::Downloading, "Скачиваю…", false, true, true, true, false},
      {UpdateState::Failed, "Повторить", true, true, true, false, false},
      {UpdateState::Installing, "Устанавливаю…", false, false, true, true, false},
      {UpdateState::None, "Обновить", false, true, false, false, false},
      {UpdateState::Checking, "Обновить", false, true, false, false, false},
      {UpdateState::UpToDate, "Обновить", false, true, false, false, false},
  };
  // Stays on for every row, so the warning column depends on the state alone: it shows for
  // Available only.
  dialog().set_update_session_active(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    dialog().set_update_state(c.state);
    settle();
    EXPECT_EQ(caption("start_button"), QString::fromUtf8(c.caption));
    EXPECT_EQ(find("start_button")->property("enabled").toBool(), c.start_enabled);
    EXPECT_EQ(find("later_button")->property("enabled").toBool(), c.later_enabled);
    EXPECT_EQ(visible("progress_part"), c.progress);
    // The bar matters only where the progress part is shown. Failed is the row that shows the part
    // without its bar.
    if (c.progress) {
      EXPECT_EQ(visible("progress_bar"), c.bar);
    }
    EXPECT_EQ(visible("session_warning_part"), c.warning);
  }
  // The loop leaves the dialog in UpToDate with no notes set. The part then appears as soon as
  // there is text, without a change of state.
  EXPECT_FALSE(visible("notes_part"));
  dialog().set_update_notes("Быстрее подключается");
  settle();
  EXPECT_TRUE(visible("notes_part"));
}

// A new version that did not start: the dialog says the update failed and
// this version runs on, shows why in red, and has one button, which closes
// it (the controller does so on the main action), and no offer's notes.
TEST_F(UpdateDialogTest, AVersionThatDidNotStartIsSaidWithOneClosingButton) {
  show();
  // Notes are given first, so that their absence further down is due to the KeptPrevious state and
  // not to empty text.
  dialog().set_update_notes("Быстрее подключается");
  const auto title = [&] { return find("update_title")->property("text").toString(); };
  EXPECT_EQ(title(), "Доступна новая версия");
  dialog().set_update_state(UpdateState::KeptPrevious);
  dialog().set_update_status_text(
      "Не удалось обновить: новая версия не запускается — оставлена прежняя: она упала (аварийное завершение, "
      "сигнал 6)");
  settle();
  EXPECT_EQ(title(), "Обновление не удалось");
  EXPECT_EQ(caption("start_button"), "Закрыть");
  EXPECT_TRUE(find("start_button")->property("enabled").toBool());
  // Here the second button is hidden, not merely disabled as it is while installing.
  EXPECT_FALSE(visible("later_button"));
  EXPECT_TRUE(visible("progress_part"));
  EXPECT_FALSE(visible("progress_bar"));
  EXPECT_EQ(find("status_line")->property("color").value<QColor>(), QColor(0xFF, 0x8A, 0x7A));
  EXPECT_FALSE(visible("notes_part"));
  EXPECT_EQ(find("explanation")->property("text").toString(),
            "Работает прежняя версия. Проверить, нет ли новее, можно в «Настройки» → «Проверить обновления».");
  save_shot("update_dialog_kept_previous", grab());
  QSignalSpy start(&dialog(), &UpdateDialogFacade::start_update);
  click(child(find("start_button"), "touch"));
  // The closing button raises the same start_update signal as an ordinary update; the state tells
  // the receiver which is meant.
  EXPECT_EQ(start.count(), 1);
}

TEST_F(UpdateDialogTest, ButtonsRaiseTheirActionsOnlyWhileEnabled) {
  show();
  // Both spies live through the whole test, so the counts add up: start goes 0, then 1 after
  // Failed, and later goes 0, then 1 after Available.
  QSignalSpy start(&dialog(), &UpdateDialogFacade::start_update);
  QSignalSpy later(&dialog(), &UpdateDialogFacade::postpone_update);
  dialog().set_update_state(UpdateState::Downloading);
  settle();
  click(child(find("start_button"), "touch"));
  EXPECT_EQ(start.count(), 0);
  dialog().set_update_state(UpdateState::Failed);
  settle();
  click(child(find("start_button"), "touch"));
  EXPECT_EQ(start.count(), 1);
  dialog().set_update_state(UpdateState::Installing);
  settle();
  click(child(find("later_button"), "touch"));
  EXPECT_EQ(later.count(), 0);
  dialog().set_update_state(UpdateState::Available);
  settle();
  click(child(find("later_button"), "touch"));
  EXPECT_EQ(later.count(), 1);
  // The backdrop takes the click and nothing happens.
  click(item("scrim_area"));
  // One start and one later click so far; the backdrop has added neither.
  EXPECT_EQ(start.count() + later.count(), 2);
}

TEST_F(UpdateDialogTest, TheFillStaysInsideTheTrack) {
  show();
  dialog().set_update_state(UpdateState::Downloading);
  // The width is the progress held to 0..1 times a track of 412: -0.5 gives 0, 0.42 gives 173.04,
  // and 1.7 gives 412.
  for (const auto& [progress, width] : {std::pair{-0.5, 0.0}, {0.42, 0.42 * 412}, {1.7, 412.0}}) {
    dialog().set_update_progress(progress);
    settle();
    EXPECT_DOUBLE_EQ(find("progress_fill")->property("width").toDouble(), width) << progress;
  }
}

TEST_F(UpdateDialogTest, Screenshots) {
  show();
  dialog().set_update_notes("Звонки переживают смену сети, окно сеанса запоминает размер.");
  dialog().set_update_session_active(true);
  main_->settings()->set_app_version("0.30");
  const struct {
    UpdateState state;
    const char* status;
    double progress;
    const char* name;
  } shots[] = {
      {UpdateState::Available, "", 0, "update_dialog_offer"},
      {UpdateState::Downloading, "Скачиваю обновление… 42 %", 0.42, "update_dialog_download"},
      {UpdateState::Failed, "Не удалось обновить: ответ не получен: соединение разорвано", 0.42,
       "update_dialog_failed"},
      {UpdateState::Installing, "Устанавливаю — программа перезапустится", 1, "update_dialog_install"},
  };
  // State, status and progress persist between shots, so each round sets all three; otherwise a
  // shot would carry over the previous one's text or fill.
  for (const auto& s : shots) {
    dialog().set_update_state(s.state);
    dialog().set_update_status_text(QString::fromUtf8(s.status));
    dialog().set_update_progress(s.progress);
    settle();
    save_shot(s.name, grab());
  }
  // Runs once, on the texts of the last state shown, Installing.
  EXPECT_TRUE(texts_not_plain().isEmpty()) << texts_not_plain().join(", ").toStdString();
}

}  // namespace
}  // namespace zavc::ui::test
