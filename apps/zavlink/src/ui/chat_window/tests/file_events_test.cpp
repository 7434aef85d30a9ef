// The host's file traffic in the chat window and the call chat, on fakes:
// the rows of a sent choice, their status while the files go, the peers'
// answers (alone and by batch) and what arrives from the peers.
#include "ui/chat_window/file_events.hpp"
#include "zavc/ui/chat_window.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::chat_window;

namespace {

// Runs the event functions against a real ChatController, with a recording port in place of the
// call chat, so a test can compare both views after the same event.
class FileEventsTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    // The ports stay empty: these tests feed events in directly and need no sessions or call
    // registry.
    chat = ChatController::create({});
    call = [this](const CallFileItem& item) { items.push_back(item); };
  }
  void TearDown() override {
    // The controller goes while the base fixture is still up, and settle() runs between the two.
    chat.reset();
    settle();
    UiTest::TearDown();
  }
  // Body and status of each row as plain strings, copied at the moment of the call, so call it
  // again after every event. The tests call it only once something has made the window, since the
  // rows are read through its facade.
  std::vector<std::pair<std::string, std::string>> rows() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : chat->facade()->rows().rows()) out.emplace_back(r.text.toStdString(), r.meta.toStdString());
    return out;
  }
  void event(host::FileEvent e) { apply_file_event(*chat, call, e); }
  // Wrapped as a host event, so the dispatch in apply_file_event is exercised along with the
  // sending helpers, which are local to their source file.
  void file(files::FileSendEvent e) { event(host::FileSendUpdate{std::move(e)}); }
  void batch(files::BatchSendEvent e) { event(host::BatchSendUpdate{std::move(e)}); }

  std::shared_ptr<ChatController> chat;
  CallItemPort call;
  // Grows with every push; tests clear it between phases so that each comparison lists only the
  // new items.
  std::vector<CallFileItem> items;
};

using Sent = std::vector<host::OutgoingSend>;

}  // namespace

TEST(ChatSentRows, ByOutcome) {
  // One choice with every kind of outcome. The batch "фото" has 5 KiB, batch id 2, first file id 5
  // and 3 files, which are the numbers its row must carry on.
  const SendResult mixed = Sent{host::OutgoingFile{"a.txt", 4}, host::OutgoingBatch{"фото", 5 * 1024, 2, 5, 3},
                                host::OutgoingFolderSkipped{"Документы"}, host::OutgoingBatch{"ßtraße", 0, 3, 8, 1}};
  // Order follows the choice. "ßtraße" becomes "SStraße": the first letter grows to two and the
  // second ß stays. The skipped folder has no id of either sort.
  EXPECT_EQ(sent_rows(mixed), (std::vector<SentRow>{
                                  {"Файл «a.txt»", "отправляется…", 4u, {}},
                                  {"Фото", "отправляется… · 5 КБ", {}, SentRow::Batch{2, 5, 3}},
                                  {"Папка «Документы» не отправлена", "папки — с версии 0.13 у собеседника", {}, {}},
                                  {"SStraße", "отправляется… · 0 Б", {}, SentRow::Batch{3, 8, 1}},
                              }));
  // The same choice as call items: labels keep their small letter, and the skipped folder is a
  // failure without a key.
  EXPECT_EQ(sent_call_items(mixed), (std::vector<CallFileItem>{
                                        {"f4", true, "a.txt", {}, 0.0f, "отправка…", 0},
                                        {"b2", true, "фото", "5 КБ", 0.0f, "ждём подтверждения", 3},
                                        {{}, true, "Документы", {}, 0.0f, "папки — с версии 0.13 у собеседника", 2},
                                        {"b3", true, "ßtraße", "0 Б", 0.0f, "ждём подтверждения", 3},
                                    }));

  // No peer takes files; the host refused the whole choice.
  const SendResult none = Sent{};
  // An empty success is worded differently in the two views, so each text is checked by itself.
  EXPECT_EQ(sent_rows(none),
            (std::vector<SentRow>{{"Файлы не отправлены", "на том компьютере нужна версия 0.7 или новее", {}, {}}}));
  EXPECT_EQ(sent_call_items(none),
            (std::vector<CallFileItem>{{{}, true, "Файлы не отправлены", {}, 0.0f, "у собеседника старая версия", 2}}));
  // A nested error, with the expected text taken from full(): the test requires the whole chain to
  // be shown, not a particular way of joining it.
  const SendResult refused = std::unexpected(Error("нет такого файла", Error("/tmp/x")));
  const std::string why = refused.error().full();
  EXPECT_EQ(sent_rows(refused), (std::vector<SentRow>{{"Файлы не отправлены", why, {}, {}}}));
  EXPECT_EQ(sent_call_items(refused), (std::vector<CallFileItem>{{{}, true, "Файлы не отправлены", {}, 0.0f, why, 2}}));

  EXPECT_EQ(capitalized(""), "");
  // The first character takes two UTF-16 units; cutting after one would split the pair and leave
  // the letter small.
  EXPECT_EQ(capitalized("𐐨x"), "𐐀x") << "a character beyond the first plane";
}

// The attach buttons offer only what a send would take: a viewer that takes
// files in a session without the files right gets nothing.
TEST(ChatPeers, OnlyWhereASendWouldGo) {
  // The arguments follow the order of the conditions in chat_peers: the session's files right,
  // then the viewer taking files, then batches.
  const auto info = [](const char* label, bool right, bool takes, bool batches) {
    host::HostSessionInfo i;
    i.label = label;
    i.files = right;
    i.viewer_takes_files = takes;
    i.viewer_takes_batches = batches;
    return i;
  };
  struct Case {
    std::vector<host::HostSessionInfo> sessions;
    std::string name;
    bool files, folders;
  };
  // In the second case the viewer takes everything but the right is missing, so both flags stay
  // off. In the last, "a" lacks batches and "b" lacks the right: joining each flag over the
  // sessions first would wrongly offer folders, so this case holds the check to one session at a
  // time.
  const Case cases[] = {
      {{}, "", false, false},
      {{info("a", false, true, true)}, "a", false, false},
      {{info("a", true, false, false)}, "a", false, false},
      {{info("a", true, true, false)}, "a", true, false},
      {{info("a", true, true, true)}, "a", true, true},
      {{info("a", true, true, false), info("b", false, true, true)}, "b", true, false},
  };
  for (const Case& c : cases) {
    // No book is passed, so the default empty function is covered too and the labels come back
    // unchanged.
    const ChatPeers p = chat_peers(c.sessions);
    EXPECT_EQ(p.last_name, c.name);
    EXPECT_EQ(p.files, c.files) << c.sessions.size() << " " << c.name;
    EXPECT_EQ(p.folders, c.folders) << c.sessions.size() << " " << c.name;
  }
}

// The header names the peer as the book does, not by the name its computer
// sent; IDs are written with spaces either way.
TEST(ChatPeers, TheHeaderTakesTheBooksNameForTheId) {
  // Knows one ID, asked for in its dashed form; an empty string means the book has no name for it.
  const auto book = [](std::string_view id) { return id == "123-456-789" ? std::string("Анна") : std::string(); };
  // With a book name, it moves to the front and the sent name "vm" disappears, while the route
  // stays last. Labels without a sent name or a route work as well. An ID the book lacks keeps
  // "ноутбук" and changes only its dashes to spaces.
  const struct {
    const char* label;
    const char* shown;
  } cases[] = {
      {"123-456-789 · vm · напрямую", "Анна · 123 456 789 · напрямую"},
      {"123-456-789 · через сервер", "Анна · 123 456 789 · через сервер"},
      {"123-456-789", "Анна · 123 456 789"},
      {"987-654-321 · ноутбук · напрямую", "987 654 321 · ноутбук · напрямую"},
  };
  for (const auto& c : cases) EXPECT_EQ(peer_label(c.label, book), c.shown) << c.label;
  host::HostSessionInfo i;
  i.label = "123-456-789 · vm · напрямую";
  // The same through chat_peers, which must hand the book on to peer_label.
  EXPECT_EQ(chat_peers({i}, book).last_name, "Анна · 123 456 789 · напрямую");
}

// A choice sent, then its files' progress and the peers' answers: each row
// and item follows its own id, and a batch ends with its last answer.
TEST_F(FileEventsTest, SentFilesGoPendingThenAnsweredOrFailed) {
  // Single files have ids 1 to 3. Batch 7 starts at file 4 and has 5 files, so it owns ids 4 to 8.
  // Number 7 is thus both a batch and a file inside it, which the two kinds of id must not
  // confuse.
  write_sent(*chat, call,
             Sent{host::OutgoingFile{"a.txt", 1}, host::OutgoingFile{"пусто", 2}, host::OutgoingFile{"b.bin", 3},
                  host::OutgoingBatch{"фото", 3 * 1024 * 1024, 7, 4, 5}});
  ASSERT_EQ(rows().size(), 4u);
  // One entry for each row, the batch counting as one whatever its number of files.
  EXPECT_EQ(chat->pending(), 4u);
  EXPECT_FALSE(chat->window()->window().isVisible()) << "sending does not show the window";
  ASSERT_EQ(items.size(), 4u);
  items.clear();

  // 512 of 2048 is 25 %; the next event, 0 of 0, must read 100 %; and 1 MiB of 3 MiB truncates to
  // 33 %.
  file(files::FileProgress{1, 512, 2048});
  file(files::FileProgress{2, 0, 0});
  batch(files::BatchProgress{7, 2, 5, 1024 * 1024, 3 * 1024 * 1024});
  EXPECT_EQ(rows()[0].second, "отправляется 25 % · 2 КБ");
  EXPECT_EQ(rows()[1].second, "отправляется 100 % · 0 Б") << "nothing to send is all sent";
  EXPECT_EQ(rows()[3].second, "отправляется 33 % · 2 из 5");
  // One item per event, in event order, with name and size empty so that the first ones stay.
  EXPECT_EQ(items, (std::vector<CallFileItem>{{"f1", true, {}, {}, 0.25f, "отправка 25 %", 0},
                                              {"f2", true, {}, {}, 1.0f, "отправка 100 %", 0},
                                              {"b7", true, {}, {}, 0.33f, "отправка 33 %", 0}}));
  items.clear();

  file(files::FileDone{1});
  // Any error other than the stop text will do here: neither view may show it.
  file(files::FileFailed{3, "поток сброшен"});
  batch(files::BatchDone{7, 0});
  EXPECT_EQ(rows()[0].second, "отправлен, ждём подтверждения");
  EXPECT_EQ(rows()[2].second, "не отправлен: связь прервалась") << "the error itself goes only to the log";
  EXPECT_EQ(rows()[3].second, "отправлено, ждём подтверждения");
  // Done sending is kind 3 for the file and the batch alike; only the failed file is final, with
  // its progress back at 0.
  EXPECT_EQ(items, (std::vector<CallFileItem>{{"f1", true, {}, {}, 1.0f, "отправлен, ждём подтверждения", 3},
                                              {"f3", true, {}, {}, 0.0f, "не отправлен: связь прервалась", 2},
                                              {"b7", true, {}, {}, 1.0f, "отправлено, ждём подтверждения", 3}}));
  items.clear();

  // Stopped by the person there, which is said.
  file(files::FileFailed{2, "остановлено на том компьютере"});
  EXPECT_EQ(rows()[1].second, "не отправлен: остановлено на том компьютере");
  items.clear();

  // For a saved file the last argument is not used; the refusal's reason after it goes to the log
  // and not into the row.
  apply_answer(*chat, call, 1, true, "a.txt");
  apply_answer(*chat, call, 2, false, "нет места");
  EXPECT_EQ(rows()[0].second, "сохранён у собеседника");
  EXPECT_EQ(rows()[1].second, "собеседник не смог сохранить файл");
  // Four of the batch's five files: nothing yet; the fifth, refused, ends it.
  for (std::uint32_t id : {4u, 5u, 6u, 7u}) apply_answer(*chat, call, id, true, "x");
  // Four answers are in, yet the row still shows the status from BatchDone.
  EXPECT_EQ(rows()[3].second, "отправлено, ждём подтверждения");
  // Id 8 is the last of the range 4 to 8. The refusal completes the batch just as a save would,
  // giving 4 of 5.
  apply_answer(*chat, call, 8, false, "отклонено");
  EXPECT_EQ(rows()[3].second, "сохранено 4 из 5");
  // Seven answers made three items: the four that left the batch unfinished pushed nothing. One
  // refusal makes the whole batch kind 2.
  EXPECT_EQ(items, (std::vector<CallFileItem>{{"f1", true, {}, {}, 1.0f, "сохранён у собеседника", 1},
                                              {"f2", true, {}, {}, 1.0f, "собеседник не смог сохранить файл", 2},
                                              {"b7", true, {}, {}, 1.0f, "сохранено 4 из 5", 2}}));
  EXPECT_EQ(chat->pending(), 3u) << "the finished batch is forgotten; single files keep their rows";

  // The same choice again: new rows, and the entries point at them.
  write_sent(*chat, call, Sent{host::OutgoingFile{"a.txt", 9}});
  file(files::FileDone{9});
  EXPECT_EQ(rows().size(), 5u);
  EXPECT_EQ(rows()[4], (std::pair<std::string, std::string>{"Файл «a.txt»", "отправлен, ждём подтверждения"}));
  EXPECT_EQ(rows()[0].second, "сохранён у собеседника");
}

TEST_F(FileEventsTest, WhatArrivesFromThePeersGoesToTheCallChatOnly) {
  event(host::FileReceived{"Анна", "отчёт.pdf", 2048, true, "Downloads/Zavlink"});
  // A refused file has no destination; its text is shown as the name and the status is "не
  // принят".
  event(host::FileReceived{"Анна", "файлы не приняты", 10, false});
  // The last two numbers are the files received and failed. The three batches cover none received
  // (0 of 2, kind 2), some (3 of 4, still kind 1) and all, where the count is left out.
  event(host::BatchReceived{"Анна", "2 файла", "/home/u/Загрузки/Zavlink", "Загрузки", 4096, 0, 2});
  event(host::BatchReceived{"Анна", "фото", "/home/u/Загрузки/Zavlink", "Загрузки", 4096, 3, 1});
  event(host::BatchReceived{"Анна", "папка", "/home/u/Загрузки/Zavlink", "Загрузки", 1024, 2, 0});
  EXPECT_EQ(items, (std::vector<CallFileItem>{
                       {{}, false, "отчёт.pdf", "2 КБ", 1.0f, "получено · Downloads/Zavlink", 1},
                       {{}, false, "файлы не приняты", "10 Б", 1.0f, "не принят", 2},
                       {{}, false, "2 файла", "4 КБ", 1.0f, "получено 0 из 2 · 4 КБ", 2},
                       {{}, false, "фото", "4 КБ", 1.0f, "получено 3 из 4 · 4 КБ", 1},
                       {{}, false, "папка", "1 КБ", 1.0f, "получено · 1 КБ", 1},
                   }));
  EXPECT_EQ(chat->window(), nullptr) << "the chat window is not made for them";
}

// The session panel went away: the window, its rows and entries go with it,
// and a late answer finds nothing.
TEST_F(FileEventsTest, DroppedWithThePanelLateEventsFindNothing) {
  // Batch 2 starts at file 2 with 3 files, so it owns ids 2 to 4. The answer for id 3 below would
  // belong to it if its entry had outlived drop_all.
  write_sent(*chat, call, Sent{host::OutgoingFile{"a.txt", 1}, host::OutgoingBatch{"фото", 10, 2, 2, 3}});
  chat->show();
  ASSERT_TRUE(chat->window()->window().isVisible());
  chat->drop_all();
  EXPECT_EQ(chat->window(), nullptr);
  EXPECT_EQ(chat->pending(), 0u);
  EXPECT_EQ(chat->unread(), 0);
  settle();
  EXPECT_FALSE(chat->file_answered(3, true).in_batch);
  // File 1 had a row before the drop. Its late event makes a new, empty window, because setting a
  // status creates the window but never a row.
  file(files::FileDone{1});
  ASSERT_NE(chat->window(), nullptr) << "an update makes a hidden window";
  EXPECT_FALSE(chat->window()->window().isVisible());
  EXPECT_EQ(rows().size(), 0u);
}
