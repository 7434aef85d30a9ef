/*
 * Fills the messenger page's properties and row models from one engine snapshot per refresh. The
 * own card and the suggestions are written first; the chat list, the open conversation and its
 * header follow only when there is an engine. Rows are built with the helpers of the page's logic,
 * while names, cards and pictures come from the page's cards. PageState carries the open chat and
 * the shown waiting notice from one refresh to the next.
 */
#include "ui/messenger/chat_list.hpp"

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "ui/messenger/messages_ui.hpp"
#include "zavc/messenger/time_text.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;
namespace profiles = zavc::messenger::profiles;
namespace time_text = zavc::messenger::time_text;

namespace {

constexpr int k_list_scroll_delay_ms = 40;

QString to_q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The exact text is also the mark by which write_conversation recognises its own notice when it
// clears it, so each place that shows the notice has to take it from here.
QString waiting_for_server_text() {
  return QStringLiteral("Нет связи с сервером — сообщение уйдёт само, когда связь появится.");
}

void ChatList::refresh(PageState& st, MainWindow& w) {
  MessengerPageFacade& page = *w.messenger();
  const std::optional<std::uint32_t> own = core_.own_id();
  const std::uint64_t now = core_.now_ms();

  page_.cards().write_own_card(w, own);
  write_suggestions(page, own, now);

  const auto& e = core_.engine();
  // Without an engine the chat rows stay as they were and the open chat is kept in the state, so
  // the conversation is found again once an engine is there.
  if (!e) {
    page.set_messenger_online(false);
    w.set_unread_message_count(0);
    page.set_open_chat_id(st.open_chat ? to_q(*st.open_chat) : QString());
    return;
  }
  const bool online = engine::server_has_mail(*e);
  page.set_messenger_online(online);
  const zavc::messenger::Store snap = engine::snapshot(*e);
  const NameOf name_of = [&](std::uint32_t id) { return page_.cards().display_name(id, own); };
  w.set_unread_message_count(unread_total(snap.chats));

  const Clock clock{now, time_text::current_utc_offset()};
  // An offset from deps takes precedence over the one in clock. The list and the conversation get
  // the same value, so a message has the same local time in both.
  const std::int64_t offset = core_.deps.utc_offset_s ? core_.deps.utc_offset_s() : clock.utc_offset_s;
  write_chats(page, snap, own, now, offset, name_of);
  // False means that no chat is open or that the snapshot no longer holds it. Clearing
  // waiting_shown along with the chat lets the next opened one show its own waiting notice.
  if (!write_conversation(st, w, snap, own, Clock{now, offset}, online, name_of)) {
    st.open_chat.reset();
    st.waiting_shown = false;
    page.set_open_chat_id({});
  }
}

void ChatList::write_suggestions(MessengerPageFacade& page, std::optional<std::uint32_t> own, std::uint64_t now) {
  std::vector<PersonResult> people;
  for (const auto& p : suggestions(core_.book, own)) {
    const auto seen = time_text::last_seen(core_.presence(p.id), now);
    PersonResult r;
    r.letter = to_q(initials(p.name));
    r.status = to_q(seen.text);
    r.id_text = to_q(profiles::format_id(p.id));
    r.id = r.id_text;
    r.name = to_q(p.name);
    r.hue = avatar_hue(p.id);
    r.online = seen.online;
    r.avatar = page_.cards().avatar(p.id);
    r.has_avatar = !r.avatar.isNull();
    if (auto c = page_.cards().card(p.id)) r.staff = c->staff;
    people.push_back(std::move(r));
  }
  page.suggestion_rows().set_rows_by_key(std::move(people), &PersonResult::id);
}

void ChatList::write_chats(MessengerPageFacade& page, const zavc::messenger::Store& snap,
                           std::optional<std::uint32_t> own, std::uint64_t now, std::int64_t offset,
                           const NameOf& name_of) {
  std::vector<ChatListRow> rows;
  // The pointers lead into snap.chats, so the snapshot has to outlive this loop.
  for (const auto* c : listed_chats(snap.chats, page.chat_search_text().toStdString(), name_of)) {
    ChatListRow r;
    r.chat_id = to_q(c->id);
    r.title = to_q(chat_title(*c, name_of));
    r.letter = to_q(initials(r.title.toStdString()));
    r.preview = to_q(preview_text(*c, own, name_of));
    // A chat without messages shows the time of its last update instead.
    r.time = to_q(list_time_text(c->messages.empty() ? c->updated_ms : c->messages.back().at_ms, now, offset));
    r.group = c->id.starts_with("g:");
    // The group's look is the default; hue, presence, picture and staff mark of a person replace
    // it only when the chat has a peer.
    r.hue = k_group_hue;
    if (!without_peer(*c)) {
      const std::uint32_t peer = c->members.front();
      r.hue = avatar_hue(peer);
      r.online = time_text::last_seen(core_.presence(peer), now).online;
      r.avatar = page_.cards().avatar(peer);
      r.has_avatar = !r.avatar.isNull();
      if (auto card = page_.cards().card(peer)) r.staff = card->staff;
    }
    // The row holds an int, so a larger count is capped instead of turning negative.
    r.unread = static_cast<int>(std::min<std::uint32_t>(c->unread, 2'147'483'647));
    r.left = c->left;
    r.request = c->request;
    rows.push_back(std::move(r));
  }
  page.chat_rows().set_rows_by_key(std::move(rows), &ChatListRow::chat_id);
}

bool ChatList::write_conversation(PageState& st, MainWindow& w, const zavc::messenger::Store& snap,
                                  std::optional<std::uint32_t> own, Clock clock, bool online, const NameOf& name_of) {
  MessengerPageFacade& page = *w.messenger();
  const zavc::messenger::Chat* open =
      st.open_chat ? zavc::messenger::store::find_chat(snap.chats, *st.open_chat) : nullptr;
  if (!open) return false;
  // Read before the next line writes the id; afterwards the comparison would hold for a newly
  // opened chat as well.
  const bool same_chat = page.open_chat_id() == to_q(open->id);
  page.set_open_chat_id(to_q(open->id));
  write_header(w, *open, own);
  auto items = message_items(*open, own, clock, name_of);
  // Own messages still waiting when the server is found gone say so, also
  // those sent before the loss was noticed; the notice goes with them or
  // when the server is back, and a notice of something else stays.
  const bool waiting = waiting_for_server(items, online);
  // Only a change of the waiting state touches the notice, so the refreshes in between leave alone
  // what other actions wrote there.
  if (waiting != st.waiting_shown) {
    st.waiting_shown = waiting;
    if (waiting)
      page.set_conversation_notice_text(waiting_for_server_text());
    else if (page.conversation_notice_text() == waiting_for_server_text())
      page.set_conversation_notice_text({});
  }
  // A message new at the end brings the end into view, also in a full chat
  // where the oldest one left as it came.
  const bool new_last = new_last_row(page.message_rows().rows(), items);
  // new_last implies that items is not empty, which makes back() valid, and this has to be worked
  // out before items is moved away below. In a chat just opened the last row is usually new too;
  // same_chat keeps that from counting as an arrival.
  const bool new_from_others = same_chat && new_last && !items.back().outgoing && !items.back().system;
  page.message_rows().set_rows_by_key(std::move(items), &MessageItem::id);
  if (new_last) scroll_later();
  // Someone who writes may have filled in a profile meanwhile.
  if (new_from_others) page_.cards().fetch(chat_people(*open), k_open_chat_card_age_ms);
  return true;
}

void ChatList::write_header(MainWindow& w, const zavc::messenger::Chat& chat, std::optional<std::uint32_t> own) {
  MessengerPageFacade& page = *w.messenger();
  const NameOf name_of = [&](std::uint32_t id) { return page_.cards().display_name(id, own); };
  const std::string title = chat_title(chat, name_of);
  page.set_chat_title(to_q(title));
  page.set_chat_initials(to_q(initials(title)));
  page.set_chat_is_group(chat.id.starts_with("g:"));
  page.set_chat_is_request(chat.request);
  page.set_chat_left(chat.left);
  page.set_chat_is_own_group(own && chat.id.starts_with("g:") && chat.owner == *own);
  // Cleared up front for both kinds of chat. The group branch does not reset the peer picture
  // itself, so this flag is what keeps the previous chat's picture from being used.
  page.set_chat_has_avatar(false);
  if (without_peer(chat)) {
    page.set_chat_subtitle(to_q(group_subtitle(chat, name_of)));
    page.set_chat_status_text({});
    page.set_chat_peer_online(false);
    page.set_chat_avatar_hue(k_group_hue);
    page.set_chat_peer_is_staff(false);
    return;
  }
  const std::uint32_t peer = chat.members.front();
  const auto peer_card = page_.cards().card(peer);
  page.set_chat_subtitle(
      to_q(peer_subtitle(peer_card ? peer_card->nick : std::string(), title, profiles::format_id(peer))));
  const QImage picture = page_.cards().avatar(peer);
  page.set_chat_peer_avatar(picture);
  page.set_chat_has_avatar(!picture.isNull());
  const auto seen = time_text::last_seen(core_.presence(peer), core_.now_ms());
  page.set_chat_status_text(to_q(seen.text));
  page.set_chat_peer_online(seen.online);
  page.set_chat_avatar_hue(avatar_hue(peer));
  page.set_chat_peer_is_staff(peer_card && peer_card->staff);
}

void ChatList::scroll_later() {
  auto w = core_.window.upgrade();
  if (!w) return;
  QPointer<MessengerPageFacade> page = w->messenger();
  // The callback holds only the QPointer, not the window, so a pending timer does not prolong the
  // window's life. With the page as its context, the timer does not fire once the page is
  // destroyed.
  QTimer::singleShot(k_list_scroll_delay_ms, page, [page] {
    if (page) Q_EMIT page->scroll_to_end();
  });
}

}  // namespace zavc::ui::messenger_ui
