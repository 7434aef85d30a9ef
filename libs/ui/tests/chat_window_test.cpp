// The session chat window over its facade: fixed size, the empty text, a
// long detail cut on one line, the attach buttons by the two flags, the
// drop hint's text and frame by the files flag, and the panel's sends.
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/chat_window.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// Drives the chat window's QML from both ends, with a bare ChatWindowFacade behind it. A test sets
// facade values, calls settle() and reads items by object name; or it clicks and types, and counts
// the facade's signals with QSignalSpy. SetUp shows the window over chat and TearDown drops it
// before the base fixture's own teardown, so the facade outlives the QML that points at it. Items
// are read through their dynamic properties, "active" telling whether an optional part is on.
class ChatWindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    check_model(chat.rows());
    window_ = show_window(QStringLiteral("ChatWindow"), QStringLiteral("chat"), &chat);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so qw() can dereference
    // window_ without a check.
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    window_.reset();
    settle();
    UiTest::TearDown();
  }
  QQuickWindow& qw() { return window_->window(); }
  QQuickItem* named(const QString& name) { return child(qw().contentItem(), name); }
  void click_on(QQuickItem* item) {
    // The centre is in the item's own coordinates, while mouseClick takes window ones, hence
    // mapToScene.
    const QPointF centre(item->width() / 2, item->height() / 2);
    QTest::mouseClick(&qw(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(centre).toPoint());
    settle();
  }
  bool loaded(const QString& name) { return named(name)->property("active").toBool(); }

  ChatWindowFacade chat;
  std::shared_ptr<QmlWindow> window_;
};

}  // namespace

TEST_F(ChatWindowTest, FrameEmptyTextAndDetail) {
  EXPECT_EQ(qw().title(), "Zavlink — чат");
  EXPECT_EQ(qw().size(), QSize(380, 520));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(qw().minimumSize(), qw().maximumSize());
  ASSERT_TRUE(loaded("empty_state"));
  EXPECT_EQ(named("chat_panel")->property("empty_text").toString(),
            "Здесь появятся сообщения от того, кто подключился.");
  // 380 less a margin of 16 on each side is 348.
  EXPECT_EQ(named("chat_panel")->width(), 348);
  EXPECT_EQ(named("chat_panel")->mapToScene(QPointF(0, 0)).x(), 16);

  // Eighty letters would fit in 348 pixels only at 4.35 pixels each, so the cut is certain.
  chat.set_detail_text(QString(80, QChar(u'Ш')));
  settle();
  auto* detail = named("detail");
  EXPECT_TRUE(detail->property("truncated").toBool());
  EXPECT_LE(detail->mapToScene(QPointF(detail->width(), 0)).x(), 380 - 16);
  EXPECT_EQ(detail->property("lineCount").toInt(), 1);
}

TEST_F(ChatWindowTest, AttachButtonsNeedFilesAndFoldersNeedBoth) {
  struct Case {
    bool files, folders, files_button, folder_button;
  } cases[] = {
      {true, false, true, false}, {false, true, false, false}, {true, true, true, true}, {false, false, false, false}};
  // All cases run on one window, so each also checks the change from the case before: the last has
  // to switch both buttons off again.
  for (const auto& c : cases) {
    chat.set_files_allowed(c.files);
    chat.set_folders_allowed(c.folders);
    settle();
    EXPECT_EQ(loaded("attach_files_button"), c.files_button) << c.files << c.folders;
    EXPECT_EQ(loaded("attach_folder_button"), c.folder_button) << c.files << c.folders;
  }
}

TEST_F(ChatWindowTest, TheDropHintFollowsTheFilesFlag) {
  EXPECT_FALSE(loaded("drop_hint"));
  // The files flag is untouched so far; the first text relies on the facade starting with files
  // allowed.
  chat.set_drop_hover(true);
  settle();
  ASSERT_TRUE(loaded("drop_hint"));
  EXPECT_EQ(named("hint_text")->property("text").toString(), "Отпустите, чтобы отправить собеседнику");
  EXPECT_EQ(named("frame")->property("border").value<QObject*>()->property("color"), QVariant(QColor("#F2B53A")));
  QQuickItem* text = named("hint_text");
  // The old peer: the hint changes in place, the longer text wraps and stays centred.
  chat.set_files_allowed(false);
  settle();
  // The same pointer proves that the item was kept and only its text and colours changed.
  EXPECT_EQ(named("hint_text"), text);
  EXPECT_EQ(text->property("text").toString(), "Собеседнику нельзя отправить файлы: нужна версия 0.7 или новее");
  EXPECT_EQ(text->property("color").value<QColor>(), QColor("#FF8A7A"));
  EXPECT_EQ(named("frame")->property("border").value<QObject*>()->property("color"), QVariant(QColor("#C8363B")));
  EXPECT_GE(text->property("lineCount").toInt(), 2);
  EXPECT_NEAR(text->y() + text->height() / 2, 252, 1);
  chat.set_drop_hover(false);
  settle();
  EXPECT_FALSE(loaded("drop_hint"));
}

TEST_F(ChatWindowTest, ThePanelsSendsAndScreenshot) {
  QSignalSpy message(&chat, &ChatWindowFacade::send_message);
  QSignalSpy files(&chat, &ChatWindowFacade::send_files);
  QSignalSpy folders(&chat, &ChatWindowFacade::send_folders);
  // The clicks below need both flags, since each button is loaded only when its flags allow it.
  chat.set_files_allowed(true);
  chat.set_folders_allowed(true);
  chat.set_detail_text(QStringLiteral("482 913 053 · Анна Петрова"));
  chat.rows().set_rows({{QStringLiteral("Анна"), QStringLiteral("Добрый день! Видите мой экран?"), false},
                        {QString(), QStringLiteral("Да, всё видно. Сейчас пришлю файл."), true},
                        {QStringLiteral("сохранён у собеседника"), QStringLiteral("Файл «отчёт.pdf»"), true}});
  settle();
  click_on(named("attach_files_button"));
  click_on(named("attach_folder_button"));
  EXPECT_EQ(files.size(), 1);
  EXPECT_EQ(folders.size(), 1);
  // The typed keys go to whatever item has the focus, so the field must get it first.
  Q_EMIT chat.focus_message_field();
  settle();
  QTest::keyClick(&qw(), 'o');
  QTest::keyClick(&qw(), 'k');
  QTest::keyClick(&qw(), Qt::Key_Return);
  settle();
  ASSERT_EQ(message.size(), 1);
  EXPECT_EQ(message[0][0].toString(), "ok");
  Q_EMIT chat.scroll_to_end();
  settle();
  save_shot("chat_window", qw().grabWindow());
  chat.set_drop_hover(true);
  settle();
  save_shot("chat_window_drop", qw().grabWindow());
}
