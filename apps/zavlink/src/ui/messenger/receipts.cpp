/*
 * Tells the engine which chat is being read and turns incoming messages into desktop notices. Both
 * paths apply the same test: the messenger page is current, the window has focus and the chat is
 * the open one. The first passes the engine a chat id or none; the second hands the result to
 * incoming_notice, which may yield nothing.
 */
#include "ui/messenger/receipts.hpp"

#include "ui/messenger/messages_ui.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;

namespace {

constexpr std::string_view k_receipts_log = "zavlink_poc::messages_ui";

}  // namespace

void ReadReceipts::reading(std::optional<std::string> chat_id) {
  if (core_.engine()) engine::mark_read(core_.engine(), std::move(chat_id));
}

void ReadReceipts::follow() {
  // Opening a chat switches the page itself and marks the chat read.
  if (!core_.engine() || core_.state.busy()) return;
  auto w = core_.window.upgrade();
  // The outer optional is empty when with() gave no result, the inner one when no chat is open;
  // either way the engine is told nothing.
  const auto open = core_.state.with([](PageState& st) { return st.open_chat; });
  if (!open || !*open) return;
  if (w && w->current_page() == Page::Messenger && core_.focused()) {
    reading(**open);
    page_.refresh_chats();
  } else {
    reading(std::nullopt);
  }
}

void ReadReceipts::notify_incoming(const zavc::messenger::MessageNotice& n) {
  const std::uint64_t now = core_.now_ms();
  if (!gaps_.due(n.chat_id, now)) return;
  auto w = core_.window.upgrade();
  std::optional<Notice> notice;
  core_.state.with([&](PageState& st) {
    // Declared outside the branch because chat points into it and must stay valid until
    // incoming_notice has run.
    std::optional<zavc::messenger::Store> snap;
    const zavc::messenger::Chat* chat = nullptr;
    if (core_.engine()) {
      snap = engine::snapshot(*core_.engine());
      chat = zavc::messenger::store::find_chat(snap->chats, n.chat_id);
    }
    NoticeInput in;
    in.chat = chat;
    in.who = page_.cards().display_name(n.from, core_.own_id());
    in.text = n.text;
    in.own = n.chat_id.empty();
    in.chat_visible =
        w && w->current_page() == Page::Messenger && core_.focused() && st.open_chat && *st.open_chat == n.chat_id;
    notice = incoming_notice(in);
  });
  if (!notice) return;
  // Recorded only once there is a notice, so a suppressed message does not use up the chat's gap.
  gaps_.shown(n.chat_id, now);
  // The chat, never the text: the log is no copy of the conversation.
  ZLOG_INFO(k_receipts_log, "уведомление о сообщении", log::kv("chat", n.chat_id));
  if (core_.deps.notify)
    core_.deps.notify(*notice);
  else
    macos::notify(notice->title, notice->text);
}

}  // namespace zavc::ui::messenger_ui
