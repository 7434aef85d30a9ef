/*
 * Turns chats, messages, book entries and profiles into the texts, rows and id lists that the page
 * shows. Time, own ID and name lookup are passed in by the callers, and only NoticeGaps keeps
 * state between calls. The larger builders rest on the small ones: message_items uses system_text,
 * message_status and is_recent, and the presence and naming lists start from known_people. An id
 * that starts with "g:" marks a group.
 */
#include "ui/messenger/logic.hpp"

#include <fmt/format.h>

#include <QString>
#include <algorithm>
#include <array>
#include <charconv>

#include "area/peer_label.hpp"
#include "zavc/core/text.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui::messenger_ui {

namespace time_text = zavc::messenger::time_text;

namespace {

constexpr std::uint64_t k_day_ms = 86'400'000;
// Six days, not seven: just under a full week back the weekday could be today's own name and
// mislead.
constexpr std::uint64_t k_week_text_ms = 518'400'000;

bool same_date(const time_text::LocalParts& a, const time_text::LocalParts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool is_group_id(std::string_view chat_id) { return chat_id.starts_with("g:"); }

QString q(const std::string& s) { return QString::fromStdString(s); }

// The first n code points of s.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  // decode_one moves i past a whole code point, so the cut does not split a UTF-8 sequence: for
  // "привет" and n = 2, i ends at byte 4.
  while (i < s.size() && count < n) {
    zavc::text::decode_one(s, i);
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::vector<std::uint32_t> others(const store::Chat& chat, std::optional<std::uint32_t> own) {
  std::vector<std::uint32_t> out;
  // With no own ID known, every member counts as another person.
  for (auto m : chat.members)
    if (!own || m != *own) out.push_back(m);
  return out;
}

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// The forms are tried from near to far, by local date and not by elapsed hours: clock time today,
// then yesterday, a weekday, day and month, and the year as well for another year. If now is
// Wednesday the 12th, a message of Monday the 10th gives "пн", while one of the 1st gives its day
// and month. A time of 0 gives an empty text.
std::string list_time_text(std::uint64_t t_ms, std::uint64_t now_ms, std::int64_t utc_offset_s) {
  if (t_ms == 0) return {};
  const auto t = time_text::local_parts(t_ms, utc_offset_s);
  const auto now = time_text::local_parts(now_ms, utc_offset_s);
  if (same_date(t, now)) return fmt::format("{:02}:{:02}", t.hour, t.minute);
  // Clamped at 0, since the unsigned subtraction would wrap for a clock less than a day after the
  // epoch.
  const auto yesterday = time_text::local_parts(now_ms > k_day_ms ? now_ms - k_day_ms : 0, utc_offset_s);
  if (same_date(t, yesterday)) return "вчера";
  // A time ahead of now counts as age 0, so a message dated tomorrow shows its weekday.
  const std::uint64_t age = now_ms > t_ms ? now_ms - t_ms : 0;
  if (age < k_week_text_ms) {
    static constexpr std::array<const char*, 7> k_days{"пн", "вт", "ср", "чт", "пт", "сб", "вс"};
    // Index 0 of the table is Monday; the remainder keeps the index inside the table.
    return k_days[t.weekday % 7];
  }
  if (t.year == now.year) return fmt::format("{:02}.{:02}", t.day, t.month);
  // The second remainder brings a negative year into 0..99 as well: -1 gives (-1 + 100) % 100 =
  // 99.
  const std::int64_t yy = ((t.year % 100) + 100) % 100;
  return fmt::format("{:02}.{:02}.{}", t.day, t.month, yy);
}

// Works on whole code points, so a character that takes a surrogate pair in QString is not cut in
// half. "@anna" gives "A"; an empty text, or one of only "@", gives "?".
std::string initials(std::string_view text) {
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (const uint c : s.toUcs4()) {
    if (c == '@') continue;
    const char32_t one = static_cast<char32_t>(c);
    return QString::fromUcs4(&one, 1).toUpper().toStdString();
  }
  return "?";
}

// Replaces each {id} or {+id} with the person's name and leaves other braces as text. "{12} +
// {+7}" becomes the name of 12, " + " and the name of 7, while "{x}" stays as it is.
std::string system_text(std::string_view text, const NameOf& name_of) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto open = text.find('{', i);
    if (open == std::string_view::npos) break;
    const auto close = text.find('}', open);
    if (close == std::string_view::npos) break;
    std::string_view inner = text.substr(open + 1, close - open - 1);
    if (inner.starts_with('+')) inner.remove_prefix(1);
    std::uint32_t id = 0;
    // from_chars accepts a leading number and stops, so three checks are needed: digits only, no
    // overflow, and the end reached. "{12a}" and "{4294967296}" therefore stay text.
    const auto [end, ec] = std::from_chars(inner.data(), inner.data() + inner.size(), id);
    const bool digits =
        !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) { return c >= '0' && c <= '9'; });
    out.append(text.substr(i, open - i));
    if (digits && ec == std::errc() && end == inner.data() + inner.size()) {
      out += name_of(id);
      i = close + 1;
    } else {
      out += '{';
      // Only the brace is consumed, so an ID behind a stray one is still found: "{a{5}" gives "{a"
      // and the name of 5.
      i = open + 1;
    }
  }
  // Adds what follows the last handled brace, including an opening brace that is never closed.
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string chat_title(const store::Chat& chat, const NameOf& name_of) {
  // A direct chat is titled by its first member's current name; the stored title counts only for
  // groups and chats without members.
  if (is_group_id(chat.id) || chat.members.empty()) return chat.title.empty() ? "Группа" : chat.title;
  return name_of(chat.members.front());
}

std::string members_text(std::size_t n) {
  return fmt::format("{} {}", n, text::plural(n, "участник", "участника", "участников"));
}

std::string group_subtitle(const store::Chat& chat, const NameOf& name_of) {
  // Its member list stopped reaching this device: it would only be stale.
  if (chat.left) return "Вы больше не участник этой группы";
  std::string names;
  for (auto m : chat.members) names += (names.empty() ? "" : ", ") + name_of(m);
  return members_text(chat.members.size()) + ": " + names;
}

std::string preview_text(const store::Chat& chat, std::optional<std::uint32_t> own, const NameOf& name_of) {
  std::string out;
  if (chat.messages.empty()) {
    out = is_group_id(chat.id) ? members_text(chat.members.size()) : "Нет сообщений";
  } else {
    const store::Msg& m = chat.messages.back();
    if (m.system)
      out = system_text(m.text, name_of);
    else if (own && m.from == *own)
      out = "Вы: " + m.text;
    else if (is_group_id(chat.id))
      out = name_of(m.from) + ": " + m.text;
    else
      out = m.text;
  }
  std::replace(out.begin(), out.end(), '\n', ' ');
  // The cut comes last, so "Вы: " or a sender's name in front counts towards the limit.
  return first_chars(out, k_preview_chars);
}

std::string voice_length(std::uint32_t duration_ms) {
  // Rounds up, so even a 1 ms note shows 0:01: 61'200 ms gives (61'200 + 999) / 1000 = 62 s, shown
  // as "1:02". The sum is made in 64 bits, so the longest duration cannot wrap.
  const std::uint64_t s = (static_cast<std::uint64_t>(duration_ms) + 999) / 1000;
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

// Gives 0 for pending, 1 for sent, 2 when at least one other member has it, 3 when all of them
// have read it, and 4 for failed. In a group with three others, two readers still give 2.
int message_status(const store::Msg& msg, const store::Chat& chat, std::optional<std::uint32_t> own) {
  switch (msg.state) {
    case store::MsgState::Pending:
      return 0;
    case store::MsgState::Failed:
      return 4;
    case store::MsgState::Sent:
      break;
  }
  const auto rest = others(chat, own);
  // all_of is true for an empty list, so without this line a message in a chat with nobody else
  // would count as read.
  if (rest.empty()) return 1;
  if (std::all_of(rest.begin(), rest.end(), [&](std::uint32_t id) { return contains(msg.read, id); })) return 3;
  // A member who read the message has it as well.
  if (std::any_of(rest.begin(), rest.end(),
                  [&](std::uint32_t id) { return contains(msg.delivered, id) || contains(msg.read, id); }))
    return 2;
  return 1;
}

// The one time limit for editing and deleting. A message exactly k_change_window_ms old still
// passes, and one dated ahead of now_ms has age 0. Without an own ID nothing passes.
bool is_recent(const store::Msg& msg, std::optional<std::uint32_t> own, std::uint64_t now_ms) {
  if (!own || msg.from != *own || msg.system) return false;
  const std::uint64_t age = now_ms > msg.at_ms ? now_ms - msg.at_ms : 0;
  return age <= k_change_window_ms;
}

std::vector<MessageItem> message_items(const store::Chat& chat, std::optional<std::uint32_t> own, Clock clock,
                                       const NameOf& name_of) {
  std::vector<MessageItem> out;
  out.reserve(chat.messages.size());
  const bool group = is_group_id(chat.id);
  const store::Msg* last_author = nullptr;  // the last earlier message that is no system line
  for (std::size_t i = 0; i < chat.messages.size(); ++i) {
    const store::Msg& m = chat.messages[i];
    const store::Msg* before = i > 0 ? &chat.messages[i - 1] : nullptr;
    MessageItem row;
    const auto parts = time_text::local_parts(m.at_ms, clock.utc_offset_s);
    if (!before || !same_date(parts, time_text::local_parts(before->at_ms, clock.utc_offset_s)))
      row.day_label = q(time_text::date(m.at_ms, clock.now_ms, clock.utc_offset_s));
    row.outgoing = own && m.from == *own;
    if (group && !row.outgoing && !m.system) {
      // The name appears where a run of one author's messages starts. Another author, a pause of
      // k_author_pause_ms or more, a system line in between, a time running backwards or a new day
      // starts a new run. The order of the two times is checked before they are subtracted,
      // because the difference is unsigned.
      const bool continues = last_author && last_author->from == m.from && m.at_ms >= last_author->at_ms &&
                             m.at_ms - last_author->at_ms < k_author_pause_ms && before && !before->system &&
                             row.day_label.isEmpty();
      if (!continues) row.sender_name = q(name_of(m.from));
    }
    row.id = q(m.id);
    row.text = q(m.system ? system_text(m.text, name_of) : m.text);
    row.time_text = q(fmt::format("{:02}:{:02}", parts.hour, parts.minute));
    if (m.voice) row.voice_length = q(voice_length(m.voice->duration_ms));
    row.error_text = q(m.error);
    row.status = row.outgoing ? message_status(m, chat, own) : 0;
    row.recent = is_recent(m, own, clock.now_ms);
    row.edited = m.edited;
    row.system = m.system;
    row.voice = m.voice.has_value();
    out.push_back(std::move(row));
    // Own messages count here too, so a reply from this side between two messages of one member
    // makes that member's name appear again.
    if (!m.system) last_author = &m;
  }
  return out;
}

// The search ignores case and looks in the title as shown, so a direct chat is found by the peer's
// name. The result points into chats and is valid only while that vector is unchanged. Chats
// updated at the same time keep their stored order.
std::vector<const store::Chat*> listed_chats(const std::vector<store::Chat>& chats, std::string_view query,
                                             const NameOf& name_of) {
  std::vector<const store::Chat*> out;
  const std::string needle = zavc::text::to_lower(query);
  for (const auto& c : chats)
    if (needle.empty() || zavc::text::to_lower(chat_title(c, name_of)).find(needle) != std::string::npos)
      out.push_back(&c);
  std::stable_sort(out.begin(), out.end(),
                   [](const store::Chat* a, const store::Chat* b) { return a->updated_ms > b->updated_ms; });
  return out;
}

std::vector<Suggestion> suggestions(const std::vector<zavc::messenger::lists::BookItem>& book,
                                    std::optional<std::uint32_t> own) {
  std::vector<Suggestion> out;
  for (const auto& b : book) {
    // The limit counts accepted entries, so a book entry without a device ID, or the user's own,
    // takes up no place.
    if (out.size() == k_suggestions) break;
    auto id = sign::device_id::parse(b.target);
    if (!id || (own && id->value() == *own)) continue;
    const std::string_view name = zavc::text::trim(b.name);
    out.push_back({id->value(), name.empty() ? zavc::messenger::profiles::format_id(id->value()) : std::string(name)});
  }
  return out;
}

bool in_book(const std::vector<zavc::messenger::lists::BookItem>& book, std::uint32_t id) {
  return std::any_of(book.begin(), book.end(), [&](const auto& b) {
    auto parsed = sign::device_id::parse(b.target);
    return parsed && parsed->value() == id;
  });
}

std::vector<std::uint32_t> known_people(const std::vector<zavc::messenger::lists::BookItem>& book,
                                        const std::vector<store::Chat>& chats, std::optional<std::uint32_t> own) {
  std::vector<std::uint32_t> ids;
  const auto add = [&](std::uint32_t id) {
    // own is an optional: while it is empty, id != own is true and nobody is left out. The search
    // keeps the first occurrence, so book entries come before people known only from chats.
    if (id != 0 && id != own && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const auto& b : book)
    if (auto parsed = sign::device_id::parse(b.target)) add(parsed->value());
  for (const auto& chat : chats)
    for (std::uint32_t m : chat.members) add(m);
  return ids;
}

// Runs system_text just for its lookups: the callback notes each ID and returns an empty name, and
// the resulting text is dropped. The IDs found are thus exactly those that system_text would
// replace with names.
std::vector<std::uint32_t> named_in_notes(const store::Chat& chat) {
  std::vector<std::uint32_t> ids;
  const NameOf note = [&](std::uint32_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return std::string();
  };
  for (const auto& m : chat.messages)
    if (m.system) system_text(m.text, note);
  return ids;
}

std::vector<std::uint32_t> people_to_name(const std::vector<zavc::messenger::lists::BookItem>& book,
                                          const std::vector<store::Chat>& chats, std::optional<std::uint32_t> own) {
  std::vector<std::uint32_t> ids = known_people(book, chats, own);
  // Adds people who appear only in system lines, such as someone no longer in the member list,
  // because those lines need their names too.
  for (const auto& chat : chats)
    for (std::uint32_t id : named_in_notes(chat))
      if (id != 0 && id != own && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  return ids;
}

// allowed comes from the book alone, while watch also takes in chat members and recent
// connections. Someone known only from a chat is therefore watched but not allowed. Both leave out
// the own ID and duplicates.
PresenceLists presence_lists(const std::vector<zavc::messenger::lists::BookItem>& book,
                             const std::vector<zavc::messenger::lists::RecentEntry>& recent,
                             const std::vector<store::Chat>& chats, std::optional<std::uint32_t> own,
                             std::uint32_t visibility) {
  PresenceLists out;
  // A value other than 1 or 2 falls back to 0.
  out.visibility = visibility == 1 || visibility == 2 ? visibility : 0;
  for (const auto& b : book)
    if (auto parsed = sign::device_id::parse(b.target); parsed && parsed->value() != own)
      if (std::find(out.allowed.begin(), out.allowed.end(), parsed->value()) == out.allowed.end())
        out.allowed.push_back(parsed->value());
  out.watch = known_people(book, chats, own);
  for (const auto& r : recent) {
    auto parsed = sign::device_id::parse(r.target);
    // A recent target need not be a device ID; the entry's peer is tried then, and an entry with
    // neither is skipped.
    if (!parsed) parsed = sign::device_id::parse(r.peer);
    if (!parsed || parsed->value() == own) continue;
    if (std::find(out.watch.begin(), out.watch.end(), parsed->value()) == out.watch.end())
      out.watch.push_back(parsed->value());
  }
  return out;
}

std::string copy_text(std::string_view text) {
  // A text that is as a whole one device ID is copied as bare digits, without its display
  // formatting. Other text is copied unchanged, outer spaces included.
  if (auto id = sign::device_id::parse(zavc::text::trim(text))) return std::to_string(id->value());
  return std::string(text);
}

std::optional<Notice> incoming_notice(const NoticeInput& in) {
  // Comes before the visibility check, so an own notice appears even while the chat is on screen.
  if (in.own) return Notice{"Zavlink", first_chars(in.text, 200)};
  if (in.chat_visible) return std::nullopt;
  Notice n;
  std::string body;
  if (in.chat && is_group_id(in.chat->id)) {
    n.title = in.chat->title.empty() ? "Группа" : in.chat->title;
    body = in.who + ": " + in.text;
  } else {
    n.title = in.who;
    body = in.text;
  }
  // A request's notice does not carry the message itself, so a stranger's words stay out of it;
  // the title still names the sender or the group.
  if (in.chat && in.chat->request) body = "Новый запрос на переписку";
  n.title = "Zavlink · " + n.title;
  n.text = first_chars(body, 200);
  return n;
}

// Only answers the question; the caller has to report a displayed notice through shown, or the gap
// never starts. At exactly k_notice_gap_ms the gap has passed.
bool NoticeGaps::due(const std::string& chat, std::uint64_t now_ms) const {
  auto it = last_.find(chat);
  // A clock set back counts as the gap having passed.
  return it == last_.end() || now_ms < it->second || now_ms - it->second >= k_notice_gap_ms;
}

void NoticeGaps::shown(const std::string& chat, std::uint64_t now_ms) {
  // Chats whose gap has passed are forgotten, so the map holds only the
  // chats of the last few seconds.
  if (last_.size() >= 256) {
    // The same test as in due: a chat erased here was due already, so forgetting it changes no
    // answer.
    std::erase_if(last_, [now_ms](const auto& e) { return now_ms < e.second || now_ms - e.second >= k_notice_gap_ms; });
  }
  last_[chat] = now_ms;
}

std::optional<std::string> people_query(std::string_view field) {
  const std::string_view q = zavc::text::trim(field);
  if (q.starts_with('@')) {
    const std::string_view nick = q.substr(1);
    std::size_t i = 0, count = 0;
    // The length is counted in code points, not bytes, so a Cyrillic letter counts once although
    // it takes two bytes.
    while (i < nick.size()) {
      zavc::text::decode_one(nick, i);
      ++count;
    }
    if (count >= k_min_nick_chars) return std::string(q);
    return std::nullopt;
  }
  auto target = net::target::parse(q);
  // A target of another kind, or text that does not parse, gives no query.
  if (target && std::holds_alternative<sign::DeviceId>(*target)) return std::string(q);
  return std::nullopt;
}

std::vector<ContactRowData> directory_rows(const std::vector<proto::Profile>& found,
                                           const std::vector<zavc::messenger::lists::BookItem>& book,
                                           const std::function<QImage(std::uint32_t)>& avatar) {
  std::vector<ContactRowData> out;
  for (const auto& p : found) {
    if (in_book(book, p.device_id())) continue;
    const std::string id_text = zavc::messenger::profiles::format_id(p.device_id());
    std::string about = p.bio();
    std::replace(about.begin(), about.end(), '\n', ' ');
    std::string name = p.name();
    // Without a name or nick the ID becomes the name; the subtitle below then says that the
    // profile is not filled in instead of repeating the ID.
    if (name.empty()) name = p.nick().empty() ? id_text : "@" + p.nick();
    ContactRowData row;
    row.about = q(about);
    row.target = q(id_text);
    row.initial = q(initials(name));
    if (!p.nick().empty())
      row.subtitle = q("@" + p.nick() + " · " + id_text);
    else if (!p.name().empty())
      row.subtitle = q(id_text);
    else
      row.subtitle = QStringLiteral("профиль не заполнен");
    row.name = q(name);
    row.color_key = avatar_hue(p.device_id());
    row.staff = p.staff();
    // The lookup may be an empty function; the photo then stays null and has_photo false.
    if (avatar) row.photo = avatar(p.device_id());
    row.has_photo = !row.photo.isNull();
    out.push_back(std::move(row));
  }
  return out;
}

// The first match wins: "Вы" for the own ID, the book's name, the profile's name, its nick, and
// last the formatted ID. The user's own name for a contact thus overrides what that person
// entered.
std::string person_name(std::uint32_t id, std::optional<std::uint32_t> own,
                        const std::vector<zavc::messenger::lists::BookItem>& book, const CardOf& card_of) {
  if (own && id == *own) return "Вы";
  const std::string id_text = zavc::messenger::profiles::format_id(id);
  // A book name that only repeats the ID (a contact added by its ID) says
  // less than the profile.
  if (auto name = zavc::messenger::lists::book_name(book, id); !area::only_the_id(name, id_text)) return name;
  if (auto c = card_of ? card_of(id) : std::nullopt) {
    if (!c->name.empty()) return c->name;
    if (!c->nick.empty()) return "@" + c->nick;
  }
  return id_text;
}

std::string peer_subtitle(std::string_view nick, std::string_view title, std::string_view id_text) {
  if (!nick.empty()) return "@" + std::string(nick) + " · " + std::string(id_text);
  // A title equal to the ID means that no better name was found, so showing the ID again would
  // tell nothing.
  return title == id_text ? std::string("профиль не заполнен") : std::string(id_text);
}

// Callers take members.front() as the peer only when this is false; the check for an empty list is
// what makes that valid.
bool without_peer(const store::Chat& chat) { return is_group_id(chat.id) || chat.members.empty(); }

std::vector<std::uint32_t> chat_people(const store::Chat& chat) {
  std::vector<std::uint32_t> ids = chat.members;
  for (std::uint32_t id : named_in_notes(chat))
    if (!contains(ids, id)) ids.push_back(id);
  return ids;
}

bool waiting_for_server(const std::vector<MessageItem>& rows, bool online) {
  // Once the server is back this is false whatever the rows hold, which is what lets the notice
  // go.
  return !online && std::any_of(rows.begin(), rows.end(), [](const MessageItem& r) {
    return r.outgoing && !r.system && r.status == static_cast<int>(states::MessageStatus::Waiting);
  });
}

// Compares ids, not counts: in a full chat the oldest row leaves as a new one arrives and the
// count stays the same. After the last message is deleted, the row now at the end was shown
// before, so the result is false.
bool new_last_row(const std::vector<MessageItem>& shown, const std::vector<MessageItem>& next) {
  return !next.empty() &&
         std::none_of(shown.begin(), shown.end(), [&](const MessageItem& r) { return r.id == next.back().id; });
}

int unread_total(const std::vector<store::Chat>& chats) {
  // Summed in 64 bits, so several large counts cannot wrap before the total is capped to an int.
  std::uint64_t unread = 0;
  for (const auto& c : chats) unread += c.unread;
  return static_cast<int>(std::min<std::uint64_t>(unread, 2'147'483'647));
}

OwnCardText own_card_text(std::string_view name, std::string_view nick, std::optional<std::uint32_t> own) {
  OwnCardText out;
  out.name = !name.empty() ? std::string(name) : !nick.empty() ? "@" + std::string(nick) : std::string();
  out.initial = out.name.empty() ? std::string("?") : initials(out.name);
  // A card with neither name nor nick gets colour 2 even when the ID is known; a named one without
  // an ID gets 0.
  out.color_index = out.name.empty() ? 2 : own ? avatar_hue(*own) : 0;
  return out;
}

}  // namespace zavc::ui::messenger_ui
