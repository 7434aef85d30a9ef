// The session window's arithmetic and texts, as tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ui/session_window/logic.hpp"
#include "ui/session_window/placement.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::ui::session_window;

TEST(SessionPointer, FirstMoveAnywhereIsSentAndRepeatsAreNot) {
  PointerTracker t;
  auto first = t.move(1.0, 1.0);  // the far corner is sent too
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0], 65535);
  EXPECT_FALSE(t.move(1.2, 1.0));  // clamped: the same pair
  auto second = t.move(0.5, -3);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)[0], 32768);  // 32767.5 rounds away from zero
  EXPECT_EQ((*second)[1], 0);
  EXPECT_EQ(to_wire_coordinate(std::nan("")), 0);
}

TEST(SessionPointer, WheelStepsCarryFractionsAndClamp) {
  WheelAccumulator w;
  EXPECT_FALSE(w.scroll(0, 30));
  auto one = w.scroll(0, 30);
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)[1], 1);
  auto big = w.scroll(-6000, 6000);
  ASSERT_TRUE(big);
  EXPECT_EQ((*big)[0], -50);
  EXPECT_EQ((*big)[1], 50);
  EXPECT_FALSE(w.scroll(0, 0));  // the rest beyond the clamp is lost
  auto back = w.scroll(0, -90);  // -1.5: one step, -0.5 kept
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)[1], -1);
  auto again = w.scroll(0, -30);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[1], -1);
}

TEST(SessionButtons, EachChangeOnceReleasesAlwaysCancelReleasesAll) {
  struct Step {
    int button;
    bool pressed;
    bool may_press;
    std::vector<std::pair<int, bool>> sent;
  };
  const Step steps[] = {
      {1, true, true, {{1, true}}},
      {1, true, true, {}},   // no second press
      {2, true, false, {}},  // control off: no press
      {2, false, true, {}},  // and so no release
      {3, true, true, {{3, true}}},
      {1, false, false, {{1, false}}},  // release even with control off
      {1, true, true, {{1, true}}},
      {4, true, true, {}},                          // above 3: ignored
      {0, false, false, {{1, false}, {3, false}}},  // cancel: left then middle
      {0, false, true, {}},
  };
  HeldButtons held;
  for (const auto& s : steps) {
    auto out = held.apply(s.button, s.pressed, s.may_press);
    std::vector<std::pair<int, bool>> got;
    for (auto c : out) got.emplace_back(c.button, c.pressed);
    EXPECT_EQ(got, s.sent) << "button " << s.button << " pressed " << s.pressed;
  }
  EXPECT_FALSE(held.held(1) || held.held(2) || held.held(3));
  // The wire numbers right 3 and middle 2.
  EXPECT_EQ(wire_button(1), 1);
  EXPECT_EQ(wire_button(2), 3);
  EXPECT_EQ(wire_button(3), 2);
}

TEST(SessionKeys, XKeycodesMapToVirtualKeys) {
  struct Case {
    std::uint32_t keycode;
    int vk;  // -1: none
  };
  const Case cases[] = {
      {38, 0x41},  {54, 0x43},  {52, 0x5A},  {19, 0x30},  {10, 0x31},  {67, 0x70},  {96, 0x7B},  {90, 0x60},
      {81, 0x69},  {49, 0xC0},  {20, 0xBD},  {51, 0xDC},  {94, 0xE2},  {97, 0xC1},  {22, 0x08},  {23, 0x09},
      {36, 0x0D},  {65, 0x20},  {66, 0x14},  {9, 0x1B},   {50, 0xA0},  {62, 0xA1},  {64, 0xA4},  {108, 0xA5},
      {37, 0xA2},  {105, 0xA3}, {133, 0x5B}, {134, 0x5C}, {135, 0x5D}, {118, 0x2D}, {119, 0x2E}, {110, 0x24},
      {115, 0x23}, {112, 0x21}, {117, 0x22}, {113, 0x25}, {111, 0x26}, {114, 0x27}, {116, 0x28}, {77, 0x90},
      {86, 0x6B},  {82, 0x6D},  {63, 0x6A},  {106, 0x6F}, {91, 0x6E},  {104, 0x0D}, {107, 0x2C}, {78, 0x91},
      {127, 0x13}, {172, 0xB3}, {174, 0xB2}, {171, 0xB0}, {173, 0xB1}, {121, 0xAD}, {122, 0xAE}, {123, 0xAF},
      {146, 0x2F}, {191, -1},  // F13
      {125, -1},               // NumpadEqual
      {132, -1},               // IntlYen
      {0, -1},     {255, -1},
  };
  for (const auto& c : cases) {
    auto vk = x_key_to_vk(c.keycode);
    if (c.vk < 0) {
      EXPECT_FALSE(vk) << c.keycode;
    } else {
      ASSERT_TRUE(vk) << c.keycode;
      EXPECT_EQ(*vk, c.vk) << c.keycode << " " << x_keycode_to_code(c.keycode);
    }
  }
}

TEST(SessionHostAnswers, ControlAnswersAndTimeLimit) {
  struct Case {
    std::uint8_t answer;
    int state;
    bool granted;
  };
  for (auto c : {Case{0, 1, false}, Case{1, 0, true}, Case{2, 2, false}, Case{5, 3, false}}) {
    auto e = control_answer_effect(static_cast<ui::ControlReply::Value>(c.answer));
    EXPECT_EQ(e.request_state, c.state) << int(c.answer);
    EXPECT_EQ(e.granted, c.granted) << int(c.answer);
  }
  EXPECT_EQ(time_left_seconds(4294967295u), 2147483647);
  EXPECT_EQ(time_left_seconds(2147483648u), 2147483647);
  EXPECT_EQ(time_left_seconds(90), 90);
}

TEST(SessionTexts, StatisticsLines) {
  EXPECT_EQ(bitrate_text(4'650'000), "37,2");
  EXPECT_EQ(bitrate_text(0), "0,0");
  EXPECT_EQ(latency_text(std::chrono::nanoseconds(41'900'000)), "41");
  EXPECT_EQ(fps_text(60), "60");
  EXPECT_EQ(link_details(1920, 1080, true), "1920 × 1080 · H.264");
}

TEST(SessionTexts, MonitorsPermissionsAndSound) {
  wire::hm::SessionInfo info;
  info.flags = 0x01 | 0x04 | 0x08;
  info.monitor = 1;
  info.monitors = {{2560, 1440, true, "\\\\.\\\\\\.\\DISPLAY1"}, {1920, 1080, false, ""}};
  auto v = info_view(info);
  EXPECT_EQ(v.monitors, (std::vector<std::string>{"1 · DISPLAY1", "Монитор 2"}));
  EXPECT_EQ(v.monitor_notes, (std::vector<std::string>{"2560 × 1440 · основной", "1920 × 1080"}));
  EXPECT_EQ(v.resolution, "1920×1080");
  EXPECT_TRUE(v.input_on_host && v.files_accepted && v.chat);
  EXPECT_FALSE(v.clipboard_on_host || v.folders || v.sound);
  info.monitor = 2;
  EXPECT_FALSE(info_view(info).resolution);

  EXPECT_EQ(control_status_text(false, true), "Не разрешено");
  EXPECT_EQ(control_status_text(true, true), "Разрешено");
  EXPECT_EQ(control_status_text(true, false), "Выключено на том ПК");
  EXPECT_EQ(files_status_text(true, true), "Разрешено");
  EXPECT_EQ(files_status_text(true, false), "Не поддерживается там");
  EXPECT_EQ(files_status_text(false, true), "Не разрешено");

  EXPECT_EQ(sound_status_text({false, false}), "Нет вывода здесь");
  EXPECT_EQ(sound_status_text({false, true}), "Нет там");
  EXPECT_EQ(sound_status_text({true, true, false}), "Выключен");
  EXPECT_EQ(sound_status_text({true, true, true, false}), "Нет звука там");
  EXPECT_EQ(sound_status_text({true, true, true, true, false}), "Включён · старая Windows там");
  EXPECT_EQ(sound_status_text({true, true, true}), "Включён");

  EXPECT_EQ(call_texts(ui::CallStatus::Running, false).row, "Идёт · там микрофон выкл");
  EXPECT_EQ(call_texts(ui::CallStatus::NoCall, true).row, "");
  EXPECT_EQ(ids_with_spaces("Офис 123-456-789 и 12-345-678-9012"), "Офис 123 456 789 и 12-345-678-9012");
}

TEST(SessionReceivedFolder, IsMadeWhenNothingArrivedYet) {
  test::TempDir dir;
  const std::filesystem::path folder = dir / "Загрузки" / "Zavlink";
  EXPECT_TRUE(ensure_received_folder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(ensure_received_folder(folder)) << "an existing folder is fine";
  // Under a plain file no folder can be made: refused, not opened.
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(ensure_received_folder(dir / "file" / "sub"));
}

TEST(SessionTransfers, SingleFileReportsAndEndedRowsStay) {
  struct Case {
    const char* what;
    std::function<void(TransferRow&)> report;
    TransferRow from, want;
  } cases[] = {
      {"empty file",
       [](TransferRow& r) { file_progress(r, 0, 0); },
       {"0 Б", "a", 0, TransferState::Running},
       {"0 Б из 0 Б", "a", 1.0f, TransferState::Running}},
      {"a quarter",
       [](TransferRow& r) { file_progress(r, 2621440, 10485760); },
       {"", "a", 0, TransferState::Running},
       {"2,5 МБ из 10,0 МБ", "a", 0.25f, TransferState::Running}},
      {"sent waits for the host",
       [](TransferRow& r) { file_sent(r); },
       {"", "a", 0.5f, TransferState::Running},
       {"отправлен…", "a", 1.0f, TransferState::Running}},
      {"failed keeps the bar",
       [](TransferRow& r) { file_failed(r); },
       {"", "a", 0.5f, TransferState::Running},
       {"ошибка", "a", 0.5f, TransferState::Failed}},
      {"late progress after a failure",
       [](TransferRow& r) { file_progress(r, 5, 10); },
       {"ошибка", "a", 0.2f, TransferState::Failed},
       {"ошибка", "a", 0.2f, TransferState::Failed}},
      {"late report after done",
       [](TransferRow& r) { file_failed(r); },
       {"сохранён", "a", 1, TransferState::Done},
       {"сохранён", "a", 1, TransferState::Done}},
  };
  for (const Case& c : cases) {
    TransferRow row = c.from;
    c.report(row);
    EXPECT_EQ(row, c.want) << c.what << ": " << row.detail;
  }
}

TEST(SessionTransfers, BatchReportsTexts) {
  struct Case {
    const char* what;
    std::function<void(TransferRow&)> report;
    TransferRow want;
  } cases[] = {
      {"one file by sizes",
       [](TransferRow& r) { batch_progress(r, 0, 1, 2621440, 10485760); },
       {"2,5 МБ из 10,0 МБ", "b", 0.25f, TransferState::Running}},
      {"several by percent and files",
       [](TransferRow& r) { batch_progress(r, 2, 7, 250, 1000); },
       {"25 % · 2 из 7", "b", 0.25f, TransferState::Running}},
      {"empty files count by files",
       [](TransferRow& r) { batch_progress(r, 1, 4, 0, 0); },
       {"100 % · 1 из 4", "b", 0.25f, TransferState::Running}},
      {"all sent", [](TransferRow& r) { batch_sent(r); }, {"сохраняется…", "b", 1.0f, TransferState::Running}},
      {"link broke", [](TransferRow& r) { batch_failed(r); }, {"связь прервалась", "b", 0, TransferState::Failed}},
  };
  for (const Case& c : cases) {
    TransferRow row{"", "b", 0, TransferState::Running};
    c.report(row);
    EXPECT_EQ(row, c.want) << c.what << ": " << row.detail;
  }
}

TEST(SessionTransfers, AFourthRowPushesOutTheOldest) {
  TransferList list;
  list.push(TransferKind::OutgoingFile, 1, {"", "первый", 0, TransferState::Running});
  list.push(TransferKind::OutgoingBatch, 1, {"", "пачка", 0, TransferState::Waiting});
  list.push(TransferKind::OutgoingFile, 2, {"", "второй", 0, TransferState::Running});
  ASSERT_NE(list.find(TransferKind::OutgoingFile, 1), nullptr);
  EXPECT_EQ(list.find(TransferKind::OutgoingBatch, 1)->name, "пачка") << "kind and number together find a row";
  list.push(TransferKind::IncomingBatch, 1, {"", "входящие", 0, TransferState::Running});
  ASSERT_EQ(list.rows().size(), 3u);
  EXPECT_EQ(list.rows().front().name, "пачка");
  EXPECT_EQ(list.find(TransferKind::OutgoingFile, 1), nullptr) << "a report for the pushed-out row finds nothing";
  EXPECT_EQ(list.find(TransferKind::IncomingBatch, 1)->name, "входящие");
}

TEST(SessionIncomingFiles, OfferItemsAndSingleFiles) {
  TransferList list;
  IncomingFiles in(list);
  // An item before its offer: a row under the general name, which the offer renames.
  in.item(7, 1048576, true);
  EXPECT_EQ(list.rows().back(), (TransferRow{"получение…", "Файлы от того компьютера", 0, TransferState::Running}));
  in.offer(7, "«a.txt», «b.txt» и ещё 1", 3);
  EXPECT_EQ(list.rows().back(),
            (TransferRow{"получение · 1 из 3", "«a.txt», «b.txt» и ещё 1", 1.0f / 3, TransferState::Running}));
  in.item(7, 1048576, true);
  in.item(7, 0, false);
  EXPECT_EQ(list.rows().back(), (TransferRow{"получено 2 из 3", "«a.txt», «b.txt» и ещё 1", 1, TransferState::Failed}))
      << "one failed item fails the batch";
  EXPECT_EQ(in.open_batches(), 0u);

  // Offer and three items saved.
  in.offer(8, "папка «фото»", 3);
  for (int i = 0; i < 3; ++i) in.item(8, 524288, true);
  EXPECT_EQ(list.rows().back(), (TransferRow{"получено · 1,5 МБ", "папка «фото»", 1, TransferState::Done}));

  in.file("отчёт.pdf", 2621440, true);
  EXPECT_EQ(list.rows().back(), (TransferRow{"получен · 2,5 МБ", "отчёт.pdf", 1, TransferState::Done}));
  in.file("x", 1, false);
  EXPECT_EQ(list.rows().back(), (TransferRow{"не принят", "Файл от того компьютера", 1, TransferState::Failed}));
  EXPECT_EQ(list.rows().size(), 3u);
}

TEST(SessionIncomingFiles, UnfinishedBatchesAreCapped) {
  TransferList list;
  IncomingFiles in(list);
  for (std::uint32_t b = 1; b <= IncomingFiles::k_max_batches + 5; ++b) in.offer(b, "«f»", 2);
  EXPECT_EQ(in.open_batches(), IncomingFiles::k_max_batches);
  // The oldest went: an item of batch 1 starts a fresh record (and pushes out the oldest again).
  in.item(1, 10, true);
  EXPECT_EQ(in.open_batches(), IncomingFiles::k_max_batches);
  EXPECT_EQ(list.rows().back().detail, "получение…") << "a fresh record knows no count";
}

namespace {

// A collected batch of n files of `each` bytes, named a, b, c, …
files::CollectedOffer collected(std::uint32_t n, std::uint64_t each) {
  files::CollectedOffer c;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string name(1, static_cast<char>('a' + i));
    c.entries.push_back({name, name, each, false});
    c.offer.items.push_back({name, each, 1, false});
  }
  c.offer.count = n;
  c.offer.files = n;
  c.offer.bytes = each * n;
  return c;
}

}  // namespace

TEST(SessionOutgoingFiles, OldPeerRefusesFoldersAndNumbersEveryPath) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "папка");
  std::ofstream(dir / "one.txt") << std::string(1535, 'x');
  std::ofstream(dir / "two.txt") << "";
  const auto chosen = look_at_paths({dir / "папка", dir / "one.txt", dir / "missing", dir / "two.txt"});
  ASSERT_EQ(chosen.size(), 4u);
  EXPECT_EQ(chosen[0].kind, ChosenPath::Kind::Folder);
  EXPECT_EQ(chosen[1].size, 1535u);
  EXPECT_EQ(chosen[2].kind, ChosenPath::Kind::Other);

  TransferList list;
  OutgoingFiles out(list);
  const auto sent = out.single_files(chosen);
  // The folder's row takes number 1; the missing path none.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].number, 2u);
  EXPECT_EQ(sent[1].number, 3u);
  EXPECT_EQ(sent[1].path, dir / "two.txt");
  const std::vector<TransferRow> want{
      {"папки — с версии 0.13 там", "папка", 1, TransferState::Failed},
      {"1 КБ", "one.txt", 0, TransferState::Running},
      {"0 Б", "two.txt", 0, TransferState::Running},
  };
  EXPECT_EQ(list.rows(), want);
  ASSERT_NE(list.find(TransferKind::OutgoingFile, 3), nullptr);
  EXPECT_EQ(list.find(TransferKind::OutgoingFile, 1)->name, "папка");
}

TEST(SessionOutgoingFiles, OffersAreNumberedAndAFailedCollectionUsesANumber) {
  TransferList list;
  OutgoingFiles out(list);
  const wire::Offer first = out.offer(collected(2, 1310720 / 2), wire::OfferPoint{10, 20});
  EXPECT_EQ(first.batch, 1u);
  ASSERT_TRUE(first.point);
  EXPECT_EQ(first.point->y, 20);
  EXPECT_EQ(list.rows().back(), (TransferRow{"ждём подтверждения · 1,2 МБ", "«a» и «b»", 0, TransferState::Waiting}));

  out.collection_failed("нечего отправлять");
  EXPECT_EQ(list.rows().back(), (TransferRow{"нечего отправлять", "Файлы не отправлены", 1, TransferState::Failed}));
  ASSERT_NE(list.find(TransferKind::OutgoingBatch, 2), nullptr);

  const wire::Offer third = out.offer(collected(1, 5), std::nullopt);
  EXPECT_EQ(third.batch, 3u);
  EXPECT_FALSE(third.point);
  EXPECT_EQ(out.pending_batches(), 2u);
  // The batches reserved files 1–2 and 3: a single file after them is 4.
  EXPECT_EQ(out.single_files({{"/x", "x", ChosenPath::Kind::File, 1}})[0].number, 4u);
}

TEST(SessionOutgoingFiles, HostAnswersEndBatchesAndSingleFiles) {
  struct Case {
    const char* what;
    std::function<void(OutgoingFiles&)> answers;
    TransferRow row;  // batch 1 at the end
    std::size_t pending;
  };
  using wire::hm::ItemsResult;
  using wire::hm::OfferAnswer;
  auto accept = [](OutgoingFiles& o) { return o.answer(OfferAnswer{1, true, "~/Загрузки"}); };
  const Case cases[] = {
      {"refused without a reason",
       [](OutgoingFiles& o) {
         o.answer(OfferAnswer{1, false, ""});
       },
       {"отклонено там", "«a», «b» и ещё 1", 1, TransferState::Failed},
       0},
      {"refused with one",
       [](OutgoingFiles& o) {
         o.answer(OfferAnswer{1, false, "нет места"});
       },
       {"нет места", "«a», «b» и ещё 1", 1, TransferState::Failed},
       0},
      {"accepted",
       [&](OutgoingFiles& o) { accept(o); },
       {"отправка…", "«a», «b» и ещё 1", 0, TransferState::Running},
       1},
      {"3 of 3 saved",
       [&](OutgoingFiles& o) {
         accept(o);
         for (std::uint32_t n : {1, 2, 3}) o.result(ItemsResult{n, true, ""});
       },
       {"сохранено: ~/Загрузки", "«a», «b» и ещё 1", 1, TransferState::Done},
       0},
      {"2 of 3 saved",
       [&](OutgoingFiles& o) {
         accept(o);
         o.result(ItemsResult{1, true, ""});
         o.result(ItemsResult{2, false, "диск полон"});
         o.result(ItemsResult{3, true, ""});
       },
       {"сохранено 2 из 3 — диск полон", "«a», «b» и ещё 1", 1, TransferState::Failed},
       0},
      {"none saved: the host's first reason",
       [&](OutgoingFiles& o) {
         accept(o);
         o.result(ItemsResult{1, false, "папка Загрузки/Zavlink недоступна для записи"});
         o.result(ItemsResult{2, false, "передача оборвалась"});
         o.result(ItemsResult{3, false, "передача оборвалась"});
       },
       {"сохранено 0 из 3 — папка Загрузки/Zavlink недоступна для записи", "«a», «b» и ещё 1", 1,
        TransferState::Failed},
       0},
      {"results before the acceptance are not the batch's",
       [&](OutgoingFiles& o) {
         for (std::uint32_t n : {1, 2, 3}) o.result(ItemsResult{n, true, ""});
         accept(o);
       },
       {"отправка…", "«a», «b» и ещё 1", 0, TransferState::Running},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransferList list;
    OutgoingFiles out(list);
    out.offer(collected(3, 10), std::nullopt);
    c.answers(out);
    ASSERT_NE(list.find(TransferKind::OutgoingBatch, 1), nullptr);
    EXPECT_EQ(*list.find(TransferKind::OutgoingBatch, 1), c.row);
    EXPECT_EQ(out.pending_batches(), c.pending);
  }

  TransferList list;
  OutgoingFiles out(list);
  out.offer(collected(3, 10), std::nullopt);
  auto batch = accept(out);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->first, 1u);
  EXPECT_EQ(batch->entries.size(), 3u);
  EXPECT_FALSE(accept(out)) << "a second acceptance sends nothing twice";

  // Single files: saved, refused ("отклонено" anywhere in the text), not saved.
  const auto singles = out.single_files({{"/p", "p", ChosenPath::Kind::File, 1},
                                         {"/q", "q", ChosenPath::Kind::File, 1},
                                         {"/r", "r", ChosenPath::Kind::File, 1}});
  ASSERT_EQ(singles.size(), 3u);
  out.result(ItemsResult{singles[0].number, true, ""});
  out.result(ItemsResult{singles[1].number, false, "всё отклонено хозяином"});
  out.result(ItemsResult{singles[2].number, false, "диск полон"});
  const std::vector<TransferRow> want{
      {"сохранён", "p", 1, TransferState::Done},
      {"отклонён там", "q", 1, TransferState::Failed},
      {"не сохранён — диск полон", "r", 1, TransferState::Failed},
  };
  EXPECT_EQ(list.rows(), want);
}

TEST(SessionOutgoingFiles, SendingReportsFollowTheBatchWhilePending) {
  TransferList list;
  OutgoingFiles out(list);
  out.offer(collected(7, 100), std::nullopt);
  ASSERT_TRUE(out.answer(wire::hm::OfferAnswer{1, true, "там"}));
  out.batch_report(files::BatchProgress{1, 2, 7, 175, 700});
  EXPECT_EQ(list.rows().back().detail, "25 % · 2 из 7");
  out.batch_report(files::BatchDone{1, 0});
  EXPECT_EQ(list.rows().back().detail, "сохраняется…");
  out.batch_report(files::BatchProgress{1, 7, 7, 700, 700});  // late, still pending: applies
  EXPECT_EQ(list.rows().back().detail, "100 % · 7 из 7");
  for (std::uint32_t n = 1; n <= 7; ++n) out.result(wire::hm::ItemsResult{n, true, ""});
  out.batch_report(files::BatchProgress{1, 3, 7, 1, 700});  // the batch ended: dropped
  EXPECT_EQ(list.rows().back(), (TransferRow{"сохранено: там", "«a», «b» и ещё 5", 1, TransferState::Done}));

  // A failure removes the batch even when its row was pushed out.
  out.offer(collected(1, 1), std::nullopt);
  for (int i = 0; i < 3; ++i) out.collection_failed("нечего отправлять");
  EXPECT_EQ(out.pending_batches(), 1u);
  out.batch_report(files::BatchFailed{2, "связь"});
  EXPECT_EQ(out.pending_batches(), 0u);

  // Single files: progress, then the failure ends the row; a late report leaves it.
  const auto singles = out.single_files({{"/f", "f", ChosenPath::Kind::File, 0}});
  out.file_report(files::FileProgress{singles[0].number, 0, 0});
  EXPECT_EQ(list.rows().back().detail, "0 Б из 0 Б");
  EXPECT_EQ(list.rows().back().progress, 1.0f);
  out.file_report(files::FileFailed{singles[0].number, "сброс"});
  out.file_report(files::FileProgress{singles[0].number, 1, 2});
  EXPECT_EQ(list.rows().back(), (TransferRow{"ошибка", "f", 1, TransferState::Failed}));
}

TEST(ShareToastRule, WhenAndWhomTheToastNames) {
  using enum wire::ShareStatus;
  struct Case {
    bool call, in_view, seen;
    wire::ShareStatus previous, state;
    bool toast;
  } cases[] = {
      {true, false, false, NoShare, Showing, true},    // the first share state of a call out of sight
      {true, false, true, Showing, Showing, false},    // the peer goes on showing
      {true, false, true, NoShare, Showing, true},     // shows again after nothing
      {true, false, true, NoShare, PictureOff, true},  // any state but nothing counts as showing
      {true, false, false, NoShare, NoShare, false},   // nothing shown
      {true, true, false, NoShare, Showing, false},    // in view
      {false, false, false, NoShare, Showing, false},  // not a call
  };
  for (const auto& c : cases)
    EXPECT_EQ(share_toast_wanted(c.call, c.in_view, c.seen, c.previous, c.state), c.toast)
        << c.call << c.in_view << c.seen << int(c.previous) << int(c.state);

  EXPECT_EQ(share_toast_name("  Ира ", "482-913-053", "t"), "Ира");
  EXPECT_EQ(share_toast_name(" ", "482-913-053", "t"), "482 913 053");
  EXPECT_EQ(share_toast_name("", "", "Экран 482-913-053"), "Экран 482 913 053");
}

// A window within its screen's free area: moved in where it hangs over an
// edge, made smaller where it is larger, never below its least size.
TEST(SessionWindowPlacement, TheWindowGoesWithinTheScreensFreeArea) {
  const Box screen{0, 0, 1920, 1080};
  const Box under_a_panel{0, 27, 1920, 1053};
  struct Case {
    const char* what;
    Box free, outer, out;
  } cases[] = {
      {"fits as it is", screen, {100, 100, 1280, 837}, {100, 100, 1280, 837}},
      {"its bottom 15 px below the screen", screen, {320, 258, 1280, 837}, {320, 243, 1280, 837}},
      {"its title bar under a panel", under_a_panel, {320, 10, 1280, 837}, {320, 27, 1280, 837}},
      {"off the left and the top", screen, {-50, -20, 1280, 837}, {0, 0, 1280, 837}},
      {"taller than the screen", {0, 0, 1536, 864}, {128, 20, 1280, 900}, {128, 0, 1280, 864}},
      {"wider than a second screen", {1920, 0, 1024, 768}, {1900, 0, 1284, 704}, {1920, 0, 1024, 704}},
      {"larger than the screen can hold", {0, 0, 800, 600}, {10, 10, 1284, 804}, {0, 0, 904, 600}},
      {"a screen lower than the least height", {0, 0, 800, 500}, {10, 10, 1284, 804}, {0, 0, 904, 544}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_on_screen(c.free, c.outer, 904, 544), c.out) << c.what;
  EXPECT_TRUE(holds(screen, 904, 544));
  EXPECT_FALSE(holds({0, 0, 800, 800}, 904, 544));
}
