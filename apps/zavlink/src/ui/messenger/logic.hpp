// The messenger page's texts and rows, built from engine snapshots: time
// texts, previews, initials and hues, the message rows of a conversation,
// the address-book suggestions. Pure: the callers pass the time, the own ID
// and how a device is named.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/ui/contact_rows.hpp"
#include "zavc/ui/messenger_rows.hpp"

namespace zavc::ui::messenger_ui {

namespace store = zavc::messenger;

// The name shown for a device ("Вы" for the own one).
using NameOf = std::function<std::string(std::uint32_t)>;

// An own message may be edited or deleted for everyone while at most this old.
inline constexpr std::uint64_t k_change_window_ms = 120'000;
// A group message shows its author again after this long a pause.
inline constexpr std::uint64_t k_author_pause_ms = 300'000;
inline constexpr std::size_t k_preview_chars = 80;
inline constexpr std::size_t k_suggestions = 6;
inline constexpr int k_group_hue = 200;

// The chat list's time: "14:05" today, "вчера", a weekday within 6 days,
// "03.03" this year, "03.03.5" before; empty for 0.
std::string list_time_text(std::uint64_t t_ms, std::uint64_t now_ms, std::int64_t utc_offset_s);

// The first character that is not "@", upper-cased; "?" when none.
std::string initials(std::string_view text);
using zavc::messenger::profiles::avatar_hue;
// "{<id>}" groups of a system line become names.
std::string system_text(std::string_view text, const NameOf& name_of);
// A group's title ("Группа" when empty) or the peer's name.
std::string chat_title(const store::Chat& chat, const NameOf& name_of);
// "1 участник", "3 участника", "5 участников".
std::string members_text(std::size_t n);
// A group header's second line: "3 участника: Анна, Борис, Вы"; a group this
// device has left or was removed from lists no one.
std::string group_subtitle(const store::Chat& chat, const NameOf& name_of);
// One line of at most 80 characters: the last message, its author's prefix.
std::string preview_text(const store::Chat& chat, std::optional<std::uint32_t> own, const NameOf& name_of);
// "1:02": the length in whole seconds rounded up.
std::string voice_length(std::uint32_t duration_ms);
// 0 waiting, 1 sent, 2 delivered to one other member, 3 read by all, 4 failed.
int message_status(const store::Msg& msg, const store::Chat& chat, std::optional<std::uint32_t> own);
bool is_recent(const store::Msg& msg, std::optional<std::uint32_t> own, std::uint64_t now_ms);

struct Clock {
  std::uint64_t now_ms = 0;
  std::int64_t utc_offset_s = 0;
};
std::vector<MessageItem> message_items(const store::Chat& chat, std::optional<std::uint32_t> own, Clock clock,
                                       const NameOf& name_of);

// The chats newest first (stable), filtered by title (case-insensitive).
std::vector<const store::Chat*> listed_chats(const std::vector<store::Chat>& chats, std::string_view query,
                                             const NameOf& name_of);

struct Suggestion {
  std::uint32_t id = 0;
  std::string name;  // the book's name, else the formatted ID
  bool operator==(const Suggestion&) const = default;
};
// Book entries that are device IDs other than the own one, in file order, at most 6.
std::vector<Suggestion> suggestions(const std::vector<zavc::messenger::lists::BookItem>& book,
                                    std::optional<std::uint32_t> own);

// Some book entry names that device by its ID.
bool in_book(const std::vector<zavc::messenger::lists::BookItem>& book, std::uint32_t id);

// Everyone whose card the lists show: the book's device IDs, then the chats'
// members, each once, never the own ID.
std::vector<std::uint32_t> known_people(const std::vector<zavc::messenger::lists::BookItem>& book,
                                        const std::vector<store::Chat>& chats, std::optional<std::uint32_t> own);
// The people a chat's system lines name ("{<id>}"), each once, in order:
// one removed from a group is no member any more, and still named.
std::vector<std::uint32_t> named_in_notes(const store::Chat& chat);
// Whose cards name someone on screen: the known people, then those the
// chats' notes name, each once, never the own ID.
std::vector<std::uint32_t> people_to_name(const std::vector<zavc::messenger::lists::BookItem>& book,
                                          const std::vector<store::Chat>& chats, std::optional<std::uint32_t> own);

// What the presence exchanges carry: the visibility (1 and 2 kept, anything
// else 0), the book's device IDs as those allowed to see this device, and
// everyone whose presence a list shows (known people, then the recent
// computers), never the own ID.
struct PresenceLists {
  std::uint32_t visibility = 0;
  std::vector<std::uint32_t> allowed;
  std::vector<std::uint32_t> watch;
  bool operator==(const PresenceLists&) const = default;
};
PresenceLists presence_lists(const std::vector<zavc::messenger::lists::BookItem>& book,
                             const std::vector<zavc::messenger::lists::RecentEntry>& recent,
                             const std::vector<store::Chat>& chats, std::optional<std::uint32_t> own,
                             std::uint32_t visibility);

// What the copy action puts on the clipboard: a device ID as its digits,
// anything else verbatim.
std::string copy_text(std::string_view text);

// The desktop notice of an incoming message; nothing when the user is
// reading that very chat.
struct Notice {
  std::string title;
  std::string text;
  bool operator==(const Notice&) const = default;
};
struct NoticeInput {
  const store::Chat* chat = nullptr;  // null: not found
  std::string who;
  std::string text;
  bool chat_visible = false;  // the messenger page shows this chat in a focused window
  bool own = false;           // the messenger's own notice, of no chat: its text as it stands
};
std::optional<Notice> incoming_notice(const NoticeInput& in);

// One desktop notice per chat in k_notice_gap_ms at most: a thousand texts
// of one stranger in a few seconds raise one notice, not a hundred.
inline constexpr std::uint64_t k_notice_gap_ms = 5000;
class NoticeGaps {
 public:
  // Whether a notice for the chat may show at now_ms.
  bool due(const std::string& chat, std::uint64_t now_ms) const;
  // A notice for the chat showed at now_ms.
  void shown(const std::string& chat, std::uint64_t now_ms);

 private:
  std::map<std::string, std::uint64_t> last_;
};

// How the page names a device: "Вы" for the own one, else the book's name
// (unless it only repeats the ID), the card's name, "@" and the card's nick,
// the spaced ID.
// A card is asked for only when neither of the first two names the device.
using CardOf = std::function<std::optional<zavc::messenger::profiles::Card>(std::uint32_t)>;
std::string person_name(std::uint32_t id, std::optional<std::uint32_t> own,
                        const std::vector<zavc::messenger::lists::BookItem>& book, const CardOf& card_of);
// A direct chat header's second line: "@nick · 482 913 053"; without a nick
// the ID, or "профиль не заполнен" while the ID is all the title says.
std::string peer_subtitle(std::string_view nick, std::string_view title, std::string_view id_text);
// A group, or a chat without members: no one peer to show, call or connect to.
bool without_peer(const store::Chat& chat);
// Whom an open chat names: its members, then those its notes name, each once.
std::vector<std::uint32_t> chat_people(const store::Chat& chat);
// Own messages wait while the server is gone: the conversation says so.
bool waiting_for_server(const std::vector<MessageItem>& rows, bool online);
// The next rows end with a message the shown rows lack.
bool new_last_row(const std::vector<MessageItem>& shown, const std::vector<MessageItem>& next);
// The unread messages of every chat, at most INT_MAX.
int unread_total(const std::vector<store::Chat>& chats);
// The own card in the navigation: the name, else "@nick"; its letter ("?"
// without either) and colour (2 without either, 0 before the own ID).
struct OwnCardText {
  std::string name;
  std::string initial;
  int color_index = 0;
  bool operator==(const OwnCardText&) const = default;
};
OwnCardText own_card_text(std::string_view name, std::string_view nick, std::optional<std::uint32_t> own);

// The people search: the trimmed text when the server is to be asked (a
// nick "@" + at least 3 characters, or a device ID); nothing for a text
// only the contacts page's own filter matches.
std::optional<std::string> people_query(std::string_view field);
inline constexpr std::size_t k_min_nick_chars = 3;
// The directory rows of the found profiles, in the server's order, without
// the people the book already holds; avatar gives a row its picture (a
// null image: none yet).
std::vector<ContactRowData> directory_rows(const std::vector<proto::Profile>& found,
                                           const std::vector<zavc::messenger::lists::BookItem>& book,
                                           const std::function<QImage(std::uint32_t)>& avatar = {});

}  // namespace zavc::ui::messenger_ui
