// The new-chat dialog's, the stranger actions' and the voice notes' rules:
// lookups, the candidate list, ticks, group changes, reports and the
// voice-note texts and output.
#include <gtest/gtest.h>

#include <QString>

#include "ui/messenger/new_chat.hpp"
#include "ui/messenger/profile_editor.hpp"
#include "ui/messenger/strangers.hpp"
#include "ui/messenger/voice_notes.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/ui/new_chat_dialog.hpp"

namespace zavc::ui::messenger_ui {
namespace {

// Builds a nine-digit test ID: eight digits shifted one place left, plus their Damm check digit.
// Eight digits give at most 999999999, which fits 32 bits.
std::uint32_t id_from(std::uint32_t first_eight) { return first_eight * 10 + sign::device_id::damm_digit(first_eight); }

// The rows pin the edges of the rule. Outer spaces don't count towards the length, so "ab " is
// refused while "abc" passes. A leading @ is enough by itself, even with nothing after it.
// Cyrillic text is refused at four and at eight letters, so length alone does not decide.
TEST(NewChatRules, WhichQueriesAskTheServer) {
  struct Case {
    const char* query;
    bool wanted;
  } cases[] = {
      {"ab", false},      {"  abcd ", true},     {"@ab", true},   {"@", true},         {"123456789", true},
      {"12345678", true}, {"123 456 789", true}, {"Иван", false}, {"ИванИван", false}, {"", false},
      {"   ", false},     {"abc", true},         {"ab ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup_wanted(c.query), c.wanted) << '"' << c.query << '"';
  EXPECT_EQ(clean_nick(" @@Ivan.Petrov"), "ivan.petrov");
  // Lower-casing has to work on Cyrillic too, not just on ASCII letters.
  EXPECT_EQ(clean_nick("АННА"), "анна");
}

TEST(NewChatRules, TicksStopAtNineteenAndUntickKeepsOrder) {
  std::vector<std::uint32_t> ticked;
  for (std::uint32_t i = 1; i <= 19; ++i) EXPECT_TRUE(toggle_member(ticked, i));
  // A full list refuses the tick with false and stays at 19 entries. With the user's own place
  // that makes a group of 20, the number the dialog's button shows.
  EXPECT_FALSE(toggle_member(ticked, 20));
  EXPECT_EQ(ticked.size(), 19u);
  EXPECT_TRUE(toggle_member(ticked, 5));
  EXPECT_EQ(ticked.size(), 18u);
  // Index 4 held 5 before the untick. Finding 6 there shows that the later entries moved down by
  // one, where swapping in the last entry would have put 19 there.
  EXPECT_EQ(ticked[4], 6u);
  EXPECT_TRUE(toggle_member(ticked, 20));
  EXPECT_EQ(ticked.back(), 20u);
}

TEST(NewChatRules, CandidatesAreTickedThenBookThenFoundNeverTheOwnDevice) {
  const std::uint32_t own = id_from(48291305);
  const std::uint32_t anna = id_from(11111111), boris = id_from(22222222), vera = id_from(33333333),
                      found = id_from(44444444);
  // Besides three ordinary devices the book holds a host address, which is no device ID, and the
  // user's own entry. Both must drop out of the candidates.
  const std::vector<zavc::messenger::lists::BookItem> book = {
      {zavc::messenger::profiles::format_id(anna), "Анна", 0, 0},
      {"192.168.1.10", "Офис", 0, 0},
      {zavc::messenger::profiles::format_id(own), "Я сам", 0, 0},
      {zavc::messenger::profiles::format_id(boris), "Борис", 0, 0},
      {zavc::messenger::profiles::format_id(vera), "Вера", 0, 0},
  };
  CandidateSource in;
  // The source keeps a pointer to the book and name_of captures it by reference, so the book has
  // to outlive every candidate_ids call below.
  in.book = &book;
  in.own = own;
  in.name_of = [&](std::uint32_t id) -> std::string {
    for (const auto& b : book)
      if (b.target == zavc::messenger::profiles::format_id(id)) return b.name;
    // A device missing from the book, such as the found one, is named by its formatted ID.
    return zavc::messenger::profiles::format_id(id);
  };
  // Vera alone has a nick, in Latin letters unlike her book name, so the "vera" filter can match
  // her through the nick only.
  in.nick_of = [&](std::uint32_t id) { return id == vera ? std::string("vera.k") : std::string(); };

  // Ticked people lead the list whatever the filter says and are not repeated further down: with
  // Anna ticked and "zz" typed, she still comes before the found device. With no tick, "zz" hides
  // her as a book entry, yet she appears because the server returned her.
  struct Case {
    std::vector<std::uint32_t> ticked;
    std::string filter;
    std::vector<std::uint32_t> found;
    std::vector<std::uint32_t> want;
  } cases[] = {
      // Empty filter: every book device, the host address and the own ID left out.
      {{}, "", {}, {anna, boris, vera}},
      {{vera}, "", {}, {vera, anna, boris}},
      {{}, "бор", {}, {boris}},
      {{}, "vera", {}, {vera}},
      // Six digits typed with a space after the third.
      {{}, clean_nick("222 222"), {}, {boris}},
      // The server's people come unfiltered, after the book; the own ID never.
      {{}, "zz", {found, own, anna}, {found, anna}},
      {{anna}, "zz", {found}, {anna, found}},
  };
  // One source serves all rows, so the three varying fields are set anew each time; a leftover
  // tick or filter would change the next result.
  for (const auto& c : cases) {
    in.ticked = c.ticked;
    in.filter = c.filter;
    in.found = c.found;
    EXPECT_EQ(candidate_ids(in), c.want) << c.filter;
  }
}

TEST(NewChatRules, SubtitlesDiffsTitlesAndDefaultNames) {
  const std::uint32_t id = id_from(48291305);
  const std::string id_text = zavc::messenger::profiles::format_id(id);
  EXPECT_EQ(candidate_subtitle(id, "Анна", "anna"), id_text + " · @anna");
  // A name equal to the ID text means there is no real name. Without a nick either, the subtitle
  // says the profile is empty instead of showing the ID twice.
  EXPECT_EQ(candidate_subtitle(id, id_text, ""), "профиль не заполнен");
  EXPECT_EQ(candidate_subtitle(id, "Анна", ""), id_text);

  // Members 1 (own), 2, 3, 4: untick 3, tick 5.
  EXPECT_EQ(members_diff({1, 2, 3, 4}, 1, {2, 4, 5}), (MembersDiff{{5}, {3}}));
  // The own ID 1 is a member but is not among the ticks; it must not be counted as removed, so the
  // diff is empty.
  EXPECT_EQ(members_diff({1, 2, 3}, 1, {2, 3}), MembersDiff{});
  // Titles are compared after trimming, and nullopt means there is nothing to change. A blank
  // title counts as no change too, so it can't wipe the old one.
  EXPECT_EQ(changed_title("  Отдел  ", "Отдел"), std::nullopt);
  EXPECT_EQ(changed_title("   ", "Отдел"), std::nullopt);
  EXPECT_EQ(changed_title(" Новый отдел ", "Отдел"), "Новый отдел");

  auto name = [](std::uint32_t i) { return std::string(1, static_cast<char>('A' + i)); };
  EXPECT_EQ(default_group_title({0, 1}, name), "A, B");
  // Only the first three names go into the default title, however many members there are.
  EXPECT_EQ(default_group_title({0, 1, 2, 3, 4}, name), "A, B, C");
}

TEST(NewChatRules, DialogTextsFollowModeCountAndSearch) {
  // The count covers the other people, and the create button adds the user: 2 ticks show (3), 19
  // show (20). One tick is a direct chat, so the name field stays hidden until the second. When
  // editing, the field is shown even at zero, but saving needs at least one person.
  struct Case {
    bool edits;
    int count;
    const char* button;
    bool enabled;
    bool name_field;
  } cases[] = {
      {false, 0, "Написать", false, false},         {false, 1, "Написать", true, false},
      {false, 2, "Создать группу (3)", true, true}, {false, 19, "Создать группу (20)", true, true},
      {true, 0, "Сохранить", false, true},          {true, 1, "Сохранить", true, true},
  };
  for (const auto& c : cases) {
    const auto p = new_chat_parts(c.edits, c.count, false, true);
    EXPECT_EQ(p.button_text, c.button) << c.edits << c.count;
    EXPECT_EQ(p.can_send, c.enabled) << c.edits << c.count;
    EXPECT_EQ(p.name_shown, c.name_field) << c.edits << c.count;
    EXPECT_EQ(p.title, c.edits ? "Участники группы" : "Новый чат");
  }
  // With no candidates the text depends on the last two flags: a running search, then an empty
  // query. Neither set means that a finished search found nobody.
  EXPECT_EQ(new_chat_parts(false, 0, true, false).empty_text, "Ищу…");
  EXPECT_EQ(new_chat_parts(false, 0, false, true).empty_text, "В контактах пока никого. Введите ник или ID.");
  EXPECT_EQ(new_chat_parts(false, 0, false, false).empty_text, "Никого не нашлось. Ник — от 3 символов, ID — 9 цифр.");
}

zavc::messenger::Msg msg_from(std::uint32_t from, std::string text) {
  zavc::messenger::Msg m;
  m.from = from;
  m.text = std::move(text);
  return m;
}

TEST(StrangerRules, PeerReportTextAndReason) {
  zavc::messenger::Chat direct;
  direct.id = "p:7";
  direct.members = {7};
  // The report takes the peer's latest message, skipping the user's own newer one, and cuts its
  // 500 characters to 300.
  direct.messages = {msg_from(7, "первое"), msg_from(7, std::string(500, 'x')), msg_from(1, "моё")};
  EXPECT_EQ(chat_peer(direct), 7u);
  EXPECT_EQ(report_text(direct, 7), std::string(300, 'x'));

  zavc::messenger::Chat group;
  group.id = "g:00112233445566778899aabbccddeeff";
  group.members = {1, 7, 9};
  group.owner = 9;
  // In a group the peer is the owner, 9, not the first member in the list.
  EXPECT_EQ(chat_peer(group), 9u);
  EXPECT_EQ(report_text(group, 9), "");

  const std::string prefix = "Жалоба из сообщений. Последнее сообщение: ";
  EXPECT_EQ(report_reason(""), prefix);
  // 1000 characters, counted in code points, not bytes.
  std::string cyrillic;
  for (int i = 0; i < 1200; ++i) cyrillic += "ж";
  const std::string reason = report_reason(cyrillic);
  // The prefix counts towards the limit: its 42 characters leave room for 958 of the 1200 letters.
  // Each letter takes two bytes in UTF-8, so a limit in bytes would cut far sooner.
  EXPECT_EQ(QString::fromStdString(reason).toUcs4().size(), 1000);
  EXPECT_TRUE(reason.ends_with("ж"));
  EXPECT_TRUE(reason.starts_with(prefix));
}

TEST(StrangerRules, ReportBytesLeaveOutEmptyFields) {
  const auto r = abuse_report(11, 22, "спам", 1'700'000'000);
  const std::string bytes = r.SerializeAsString();
  // 08 0b | 10 16 | 18 01 | 22 <len> reason | 28 <varint time>
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x08\x0b\x10\x16\x18\x01", 6));
  EXPECT_EQ(bytes[6], '\x22');
  EXPECT_EQ(r.reason(), "Жалоба из сообщений. Последнее сообщение: спам");
  EXPECT_EQ(r.created_at_unix(), 1'700'000'000u);
  EXPECT_NE(bytes.find('\x28'), std::string::npos);

  // A negative time is turned into 0, and protobuf does not write a zero number, so the field
  // vanishes from the bytes.
  const auto before = abuse_report(11, 22, "", -5).SerializeAsString();
  auto back =
      proto::decode<proto::AbuseReport>(std::span(reinterpret_cast<const std::uint8_t*>(before.data()), before.size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->created_at_unix(), 0u);
  // No field 5: the last field is the reason, which ends the bytes.
  EXPECT_TRUE(before.ends_with("сообщение: "));

  EXPECT_EQ(report_notice({}), "Жалоба отправлена, собеседник заблокирован.");
  // The block is reported even when sending the complaint fails, since the two outcomes are
  // separate.
  EXPECT_EQ(report_notice(std::unexpected(Error("нет связи с сервером"))),
            "Жалоба не отправлена: нет связи с сервером. Собеседник заблокирован.");
}

TEST(VoiceRules, TimesProgressAndOutput) {
  struct Case {
    std::uint64_t ms;
    const char* text;
  } times[] = {{0, "0:00"}, {999, "0:00"}, {65'400, "1:05"}, {750'000, "12:30"}, {180'000, "3:00"}};
  // Seconds are cut, not rounded: 999 ms is still 0:00, and 65400 ms is 65 whole seconds, so 1:05.
  for (const auto& c : times) EXPECT_EQ(recording_time_text(c.ms), c.text) << c.ms;
  EXPECT_DOUBLE_EQ(play_progress(0, 100), 0.0);
  EXPECT_DOUBLE_EQ(play_progress(50, 100), 0.5);
  EXPECT_DOUBLE_EQ(play_progress(150, 100), 1.0);
  // A zero length counts as fully played, which also avoids dividing by zero.
  EXPECT_DOUBLE_EQ(play_progress(0, 0), 1.0);

  // 1000 samples in blocks of 300 frames: both channels, then silence.
  std::vector<float> samples(1000);
  // Values start at 1, so no sample can be mistaken for silence.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i + 1);
  std::atomic<std::size_t> pos{0};
  std::atomic<bool> finished{false};
  // 600 floats are 300 frames of two interleaved channels; each frame uses one mono sample twice.
  std::vector<float> block(600);
  for (int round = 0; round < 3; ++round) {
    fill_output(block, samples, pos, finished);
    EXPECT_FALSE(finished.load()) << round;
  }
  // The third block begins at sample index 600, whose value is 601.
  EXPECT_EQ(block[0], 601.0f);
  EXPECT_EQ(block[1], 601.0f);
  fill_output(block, samples, pos, finished);
  EXPECT_TRUE(finished.load());
  // The fourth block has 100 samples left. The position stops at 1000, not 1200, and frames 100 to
  // 299 are filled with zeros.
  EXPECT_EQ(pos.load(), 1000u);
  EXPECT_EQ(block[2 * 99], 1000.0f);
  EXPECT_EQ(block[2 * 100], 0.0f);
  EXPECT_EQ(block[599], 0.0f);

  // An empty note is finished at the first block.
  std::atomic<std::size_t> none{0};
  std::atomic<bool> done{false};
  fill_output(block, {}, none, done);
  EXPECT_TRUE(done.load());
  // The block still held 901 here from the earlier playback, so the zero proves that the buffer is
  // overwritten.
  EXPECT_EQ(block[0], 0.0f);
}

TEST(ProfileRules, RequestsStatusesAndTheSavedProfile) {
  const ProfileFields fields{" @@Ivan.Petrov", "  Иван  ", " о себе\n", true};
  struct Case {
    PendingAvatar avatar;
    proto::ProfileSetRequest::AvatarOp op;
    std::string bytes;
  } cases[] = {
      {AvatarKeep{}, proto::ProfileSetRequest::Keep, ""},
      {AvatarRemove{}, proto::ProfileSetRequest::Remove, ""},
      {std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}, proto::ProfileSetRequest::Replace, "\xFF\xD8\xFF"},
  };
  for (const auto& c : cases) {
    const auto r = profile_request(fields, c.avatar);
    EXPECT_EQ(r.nick(), "ivan.petrov");
    EXPECT_EQ(r.name(), "Иван");
    EXPECT_EQ(r.bio(), "о себе");
    EXPECT_TRUE(r.discoverable());
    EXPECT_EQ(r.avatar_op(), c.op);
    EXPECT_EQ(r.avatar(), c.bytes);
  }

  struct Status {
    int status;
    const char* starts;
  } statuses[] = {
      {0, "Сервер не сохранил профиль."},
      {1, ""},
      {2, "Такой ник занят"},
      {3, "Ник: 3–20 символов"},
      {4, "Этот ник похож на имя сотрудника"},
      {5, "Имя похоже на сотрудника"},
      {6, "Имя — до 32 символов"},
      {7, "Картинка не подошла"},
      {8, "Слишком часто"},
      {9, "Профили на сервере временно выключены."},
      {10, "Сервер не сохранил профиль."},
  };
  for (const auto& c : statuses) {
    const std::string text = profile_status_text(c.status);
    EXPECT_TRUE(text.starts_with(c.starts)) << c.status << ": " << text;
    // Every text starts with an empty string, so the check above proves nothing for status 1. This
    // one makes sure that success, and no other status, gives no text.
    EXPECT_EQ(text.empty(), c.status == 1) << c.status;
  }

  zavc::messenger::profiles::Mine before;
  before.avatar = "ab";
  before.staff = true;
  // The server's normalised profile wins.
  proto::ProfileSetResult ok;
  ok.set_status(proto::ProfileSetResult::Ok);
  ok.mutable_profile()->set_nick("ivan.p");
  ok.mutable_profile()->set_name("Иван П.");
  // The hash arrives as raw bytes and is kept as hex text, with the leading zero of 01 preserved.
  // It also overrides the removal asked for in the request.
  ok.mutable_profile()->set_avatar_sha256(std::string("\x01\xab", 2));
  auto removal = profile_request(fields, AvatarRemove{});
  auto m = saved_profile(ok, removal, before);
  EXPECT_EQ(m.nick, "ivan.p");
  EXPECT_EQ(m.avatar, "01ab");
  EXPECT_FALSE(m.staff);
  // Status 1 without a profile: what was asked for stands.
  proto::ProfileSetResult bare;
  bare.set_status(proto::ProfileSetResult::Ok);
  m = saved_profile(bare, removal, before);
  EXPECT_EQ(m.nick, "ivan.petrov");
  EXPECT_EQ(m.name, "Иван");
  EXPECT_EQ(m.avatar, "");
  // With no profile in the answer, the staff flag carries over from the earlier profile, while the
  // removed avatar becomes empty.
  EXPECT_TRUE(m.staff);
}

}  // namespace
}  // namespace zavc::ui::messenger_ui
