/*
 * Moves the messenger page from one chat to another by changing the shared page state first and
 * then telling receipts, cards and the chat list. Each show() raises a selection count, and its
 * delayed card request carries that number to find out whether the user has moved on. If the state
 * is busy, show() and close() stop before those follow-up steps. A typed device ID also ends in
 * show(), once the engine has supplied its direct chat.
 */
#include "ui/messenger/open_chat.hpp"

#include <QPointer>
#include <QTimer>

#include "ui/messenger/messages_ui.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/net/connect_target.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;

namespace {

constexpr int k_open_scroll_delay_ms = 40;

}  // namespace

// Receipts, list and cards are called after the state is released, because code that reads the
// state gets nothing while it is held. Without a window the chat is still selected; only the page
// changes and the final scroll are skipped.
void OpenChat::show(const std::string& chat_id) {
  auto w = core_.window.upgrade();
  std::uint64_t selection = 0;
  const bool entered = core_.state.with([&](PageState& st) {
    st.open_chat = chat_id;
    selection = ++st.selection_count;
    st.waiting_shown = false;
    if (w) {
      w->set_current_page(Page::Messenger);
      MessengerPageFacade& page = *w->messenger();
      page.set_conversation_notice_text({});
      page.set_composer_draft({});
      page.set_editing_message_id({});
      page.set_editing_message_text({});
    }
  });
  if (!entered) return;
  // A chat opened while the window lacks the focus is not reported as being read.
  page_.receipts().reading(core_.focused() ? std::optional(chat_id) : std::nullopt);
  page_.refresh_chats();
  // Its people without a card at once; everyone known in one pass of the
  // cards older than ten minutes, so going from chat to chat asks again for
  // none of them.
  page_.cards().chat_opened(chat_id);
  // The members' cards name them in the header and the bubbles; asked for
  // only when the chat is still the selected one after the pause.
  QTimer::singleShot(core_.deps.selection_pause, [weak = page_.weak_from_this(), selection, chat_id] {
    // The timer may outlive the page, so it holds a weak pointer. If chat A is selected as 5 and B
    // as 6 within the pause, A's timer finds 5 outdated and asks for nothing.
    auto c = weak.lock();
    if (!c || !c->engine() || !c->open_chat().selection_still_current(selection)) return;
    // The chat is looked up anew, so the request covers its members as they are after the pause.
    const auto snap = engine::snapshot(*c->engine());
    if (const auto* chat = zavc::messenger::store::find_chat(snap.chats, chat_id))
      c->cards().fetch(chat_people(*chat), k_open_chat_card_age_ms);
  });
  if (!w) return;
  QPointer<MessengerPageFacade> page = w->messenger();
  // The page is also the timer's context object, so Qt drops the call if the page is destroyed
  // first.
  QTimer::singleShot(k_open_scroll_delay_ms, page, [page] {
    if (!page) return;
    Q_EMIT page->scroll_to_end();
    Q_EMIT page->focus_composer();
  });
}

void OpenChat::close() {
  const bool entered = core_.state.with([&](PageState& st) { st.open_chat.reset(); });
  if (!entered) return;
  page_.receipts().reading(std::nullopt);
  if (auto w = core_.window.upgrade()) {
    w->messenger()->set_editing_message_id({});
    w->messenger()->set_editing_message_text({});
    w->messenger()->set_open_chat_id({});
  }
  page_.refresh_chats();
}

void OpenChat::open_with(const QString& target) {
  auto parsed = net::target::parse(target.toStdString().c_str());
  if (!parsed || !std::holds_alternative<sign::DeviceId>(*parsed)) return;
  const std::uint32_t id = std::get<sign::DeviceId>(*parsed).value();
  if (!core_.engine()) {
    if (auto w = core_.window.upgrade()) {
      w->set_current_page(Page::Messenger);
      w->messenger()->set_conversation_notice_text(QStringLiteral("Сообщения появятся, когда будет связь с сервером."));
    }
    return;
  }
  // An own ID not yet known does not block the chat; only a known match is turned away.
  const auto own = core_.own_id();
  if (own && *own == id) return;
  show(engine::open_direct_chat(core_.engine(), id));
}

void OpenChat::page_shown(Page page) {
  if (page == Page::Contacts || page == Page::Messenger) page_.cards().refresh_known();
  if (page == Page::Messenger) {
    page_.list().scroll_later();
    page_.cards().refresh_open_chat(k_open_chat_card_age_ms);
  }
  page_.refresh_chats();
}

// A busy state gives 0. Once a chat has been shown the real count is at least 1, so work that
// carries this 0 is taken as outdated.
std::uint64_t OpenChat::selection_count() {
  return core_.state.with([](PageState& st) { return st.selection_count; }).value_or(0);
}

bool OpenChat::selection_still_current(std::uint64_t count) {
  return core_.state.with([&](PageState& st) { return st.selection_count == count; }).value_or(false);
}

}  // namespace zavc::ui::messenger_ui
