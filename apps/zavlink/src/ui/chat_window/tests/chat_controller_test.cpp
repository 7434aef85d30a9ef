// The host's chat window controller on fakes: when the window shows and
// when a closed one only counts, the own line's trim and once-only send, a
// drop as one choice, the 2,000-row cap with the entries of the rows it
// keeps, and a batch completed by its files' answers.
#include <QQuickWindow>
#include <QSignalSpy>

#include "model/call_registry.hpp"
#include "ui/chat_window/chat_controller.hpp"
#include "zavc/ui/chat_window.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::chat_window;

namespace {

// The host sessions as the test sets them, writing down what is sent.
struct FakeSessions final : ChatSessions {
  ChatPeers peers() const override { return now; }
  std::size_t send_text(const std::string& text) override {
    sent.push_back(text);
    return takers;
  }
  void send_paths(std::vector<std::filesystem::path> paths) override { choices.push_back(std::move(paths)); }
  ChatPeers now{"482 913 053 · Анна", true, false};
  std::size_t takers = 1;
  std::vector<std::string> sent;
  std::vector<std::vector<std::filesystem::path>> choices;
};

class ChatControllerTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    ChatPorts ports;
    ports.sessions = sessions;
    ports.calls = calls;
    // The session panel's count, as the run's call registry hands it on.
    QObject::connect(calls.get(), &model::CallRegistry::host_chat_unread, [this](int n) { panel_unread = n; });
    chat = ChatController::create(std::move(ports));
  }
  void TearDown() override {
    chat.reset();
    settle();
    UiTest::TearDown();
  }
  bool shown() { return chat->window() && chat->window()->window().isVisible(); }
  const std::vector<ui::ChatMessage>& rows() { return chat->facade()->rows().rows(); }

  std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
  std::shared_ptr<model::CallRegistry> calls = std::make_shared<model::CallRegistry>();
  ChatPeers& peers = sessions->now;
  std::size_t& takers = sessions->takers;
  std::vector<std::string>& sent = sessions->sent;
  std::vector<std::vector<std::filesystem::path>>& choices = sessions->choices;
  int panel_unread = -1;
  std::shared_ptr<ChatController> chat;
};

}  // namespace

TEST_F(ChatControllerTest, ALineShowsTheWindowUnlessItsUserClosedIt) {
  chat->peer_message("Анна", "Привет");
  ASSERT_TRUE(shown());
  EXPECT_EQ(chat->facade()->detail_text(), "482 913 053 · Анна");
  EXPECT_TRUE(chat->facade()->files_allowed());
  EXPECT_FALSE(chat->facade()->folders_allowed());
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0], (ui::ChatMessage{"Анна", "Привет", false}));

  chat->window()->window().close();
  settle();
  EXPECT_FALSE(shown());
  chat->peer_message("Анна", "Ты тут?");
  chat->peer_message("Анна", "Ау");
  EXPECT_FALSE(shown()) << "a closed window does not come back by itself";
  EXPECT_EQ(chat->unread(), 2);
  EXPECT_EQ(panel_unread, 2);

  // The panel's chat button: shown again with every line, counters back to 0.
  peers = {};
  chat->show();
  EXPECT_TRUE(shown());
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(chat->unread(), 0);
  EXPECT_EQ(panel_unread, 0);
  EXPECT_EQ(chat->facade()->detail_text(), "") << "no session left: no name, no attach";
  EXPECT_FALSE(chat->facade()->files_allowed());
  // The viewer says it takes files while the window is open: the buttons follow.
  peers = {"482 913 053 · Анна", true, true};
  chat->sessions_changed();
  EXPECT_TRUE(chat->facade()->files_allowed());
  EXPECT_TRUE(chat->facade()->folders_allowed());
}

TEST_F(ChatControllerTest, OwnLinesAreTrimmedAndSentOnce) {
  chat->show();
  ui::ChatWindowFacade* f = chat->facade();
  Q_EMIT f->send_message(QStringLiteral("  добрый день\n"));
  Q_EMIT f->send_message(QStringLiteral(" \n\t "));
  EXPECT_EQ(sent, std::vector<std::string>{"добрый день"});
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0], (ui::ChatMessage{"", "добрый день", true}));
  takers = 0;  // nobody took it: no row
  Q_EMIT f->send_message(QStringLiteral("ещё"));
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ChatControllerTest, OneDropIsOneChoice) {
  chat->show();
  Q_EMIT chat->facade()->files_dropped({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.png"),
                                        QUrl(QStringLiteral("https://example.org/x")),
                                        QUrl::fromLocalFile("/tmp/фото")});
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0], (std::vector<std::filesystem::path>{"/tmp/a.txt", "/tmp/b.png", "/tmp/фото"}));
  Q_EMIT chat->facade()->files_dropped({QUrl(QStringLiteral("https://example.org/x"))});
  EXPECT_EQ(choices.size(), 1u) << "nothing local, nothing sent";
}

TEST_F(ChatControllerTest, TheNewestRowsStayWithTheirEntries) {
  chat->set_file_row_status(7, "отправляется 5 %");
  ASSERT_NE(chat->window(), nullptr) << "an update makes the window";
  EXPECT_FALSE(shown()) << "but does not show it";
  EXPECT_EQ(chat->facade()->rows().size(), 0);

  const auto early = chat->append_row("отправляется…", "Файл «a.txt»", true);
  ASSERT_TRUE(early);
  chat->pend_file(1, *early);
  std::uint64_t late = 0;
  for (std::size_t i = 1; i < k_max_rows + 5; ++i) late = *chat->append_row("Анна", std::to_string(i), false);
  chat->pend_file(2, late);
  EXPECT_EQ(chat->facade()->rows().size(), static_cast<int>(k_max_rows));
  EXPECT_EQ(rows().front().text, "5");
  EXPECT_EQ(chat->pending(), 1u) << "the entry of a dropped row goes with it";

  chat->set_file_row_status(1, "сохранён у собеседника");  // its row is gone: nothing changes
  chat->set_file_row_status(2, "отправлен, ждём подтверждения");
  EXPECT_EQ(rows().back().meta, "отправлен, ждём подтверждения");
  EXPECT_EQ(rows().back().text, QString::number(k_max_rows + 4));
  // One more row shifts the model; the entry still finds its row.
  chat->append_row("Анна", "x", false);
  chat->set_file_row_status(2, "сохранён у собеседника");
  EXPECT_EQ(rows()[k_max_rows - 2].meta, "сохранён у собеседника");
}

TEST_F(ChatControllerTest, ABatchCompletesWithItsLastAnswer) {
  const auto row = *chat->append_row("отправляется… · 5 КБ", "Фото", true);
  chat->pend_batch(3, row, 10, 5);
  chat->pend_batch(4, row, 15, 1);
  EXPECT_FALSE(chat->file_answered(9, true).in_batch) << "a single file";
  for (std::uint32_t id : {10u, 11u, 12u, 13u}) {
    const auto a = chat->file_answered(id, id != 12);
    EXPECT_TRUE(a.in_batch);
    EXPECT_FALSE(a.done);
  }
  const auto last = chat->file_answered(14, true);
  ASSERT_TRUE(last.done);
  EXPECT_EQ(last.done->batch_id, 3u);
  EXPECT_EQ(last.done->status, "сохранено 4 из 5");
  EXPECT_FALSE(last.done->all_saved);
  EXPECT_EQ(rows()[0].meta, "сохранено 4 из 5");
  EXPECT_FALSE(chat->file_answered(14, true).in_batch) << "a finished batch is forgotten";

  const auto other = chat->file_answered(15, true);
  ASSERT_TRUE(other.done);
  EXPECT_EQ(other.done->status, "сохранено у собеседника");
  EXPECT_TRUE(other.done->all_saved);
}
