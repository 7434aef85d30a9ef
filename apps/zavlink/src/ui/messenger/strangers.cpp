/*
 * Carries out the page's actions on the open chat and builds the signed report that one of them
 * sends. Each action takes the engine and the open chat's id from the messages controller and does
 * nothing when either is missing. Those that edit the store do so under the engine's lock, release
 * it, then save and fire the change hook through changed(). A report blocks the peer first and
 * goes out afterwards in a spawned coroutine, whose outcome is posted back as a notice.
 */
#include "ui/messenger/strangers.hpp"

#include <chrono>

#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;

namespace {

constexpr std::string_view k_strangers_log = "zavlink_poc::messages_ui";

// Counts decoded characters, not bytes, so a cut never splits a multi-byte one: "привет" with n =
// 3 moves i through 2, 4 and 6 and returns the six bytes of "при". A text shorter than n comes
// back whole.
std::string cut_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    zavc::text::decode_one(s, i);
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// An id starting with "g:" marks a group. A direct chat with no members also falls back to its
// owner.
std::uint32_t chat_peer(const zavc::messenger::Chat& chat) {
  if (!chat.id.starts_with("g:") && !chat.members.empty()) return chat.members.front();
  return chat.owner;
}

// Walks from the end and stops at the peer's newest message, even if its text is empty; older ones
// are not tried.
std::string report_text(const zavc::messenger::Chat& chat, std::uint32_t peer) {
  for (auto it = chat.messages.rbegin(); it != chat.messages.rend(); ++it)
    if (it->from == peer) return cut_chars(it->text, k_report_text_chars);
  return {};
}

// The limit covers the fixed opening too. That takes 42 characters, so a 300-character message
// gives 342 and stays whole; the cut begins with texts longer than 958.
std::string report_reason(std::string_view text) {
  return cut_chars("Жалоба из сообщений. Последнее сообщение: " + std::string(text), k_report_reason_chars);
}

proto::AbuseReport abuse_report(std::uint32_t reporter, std::uint32_t reported, std::string_view text,
                                std::int64_t now_unix_s) {
  proto::AbuseReport r;
  r.set_reporter(reporter);
  r.set_reported(reported);
  r.set_source(1);
  r.set_reason(report_reason(text));
  // Without the check a negative time would wrap in the unsigned cast: -1 would become 2^64 - 1.
  r.set_created_at_unix(now_unix_s > 0 ? static_cast<std::uint64_t>(now_unix_s) : 0);
  return r;
}

core::Task<Result<void>> send_abuse_report(zavc::messenger::EnginePtr e, std::uint32_t peer, std::string text,
                                           std::int64_t now_unix_s) {
  // A missing own ID or device key ends the call before anything is built or sent.
  const auto own = e->cfg.net->my_id();
  if (!own) co_return std::unexpected(Error("ещё нет ID"));
  if (!e->cfg.device_key) co_return std::unexpected(Error("нет ключа устройства"));
  std::string body;
  abuse_report(*own, peer, text, now_unix_s).SerializeToString(&body);
  // The signature belongs to these exact bytes, so the payload returned by the signing is what
  // travels, not a second serialization of the report.
  const sign::Signed signed_body = sign::crypto::sign(*e->cfg.device_key, sign::SignContext::AbuseReport, body);
  proto::RdvClientMsg request;
  request.mutable_report()->set_payload(signed_body.payload);
  request.mutable_report()->set_signature(signed_body.signature);
  auto reply = co_await zavc::messenger::social::request(*e->cfg.net, std::move(request));
  if (!reply) co_return std::unexpected(reply.error());
  // A reply that arrived is not yet success: any message other than Ack becomes an error.
  if (reply->msg_case() != proto::RdvServerMsg::kAck)
    co_return std::unexpected(zavc::messenger::social::unexpected_reply(*reply));
  co_return Result<void>{};
}

std::string report_notice(const Result<void>& outcome) {
  if (outcome) return "Жалоба отправлена, собеседник заблокирован.";
  return "Жалоба не отправлена: " + outcome.error().text() + ". Собеседник заблокирован.";
}

std::shared_ptr<StrangerActions> StrangerActions::attach(const std::shared_ptr<MainWindow>& window,
                                                         std::shared_ptr<MessagesController> messages,
                                                         std::function<void(const std::string&)> notify) {
  // The shared_ptr must exist before connect_actions runs, because weak_from_this() has nothing to
  // refer to inside the constructor.
  std::shared_ptr<StrangerActions> self(new StrangerActions(std::move(messages), std::move(notify)));
  self->connect_actions(*window);
  return self;
}

void StrangerActions::connect_actions(MainWindow& window) {
  // The handlers hold only a weak reference, so the connections do not keep this object alive:
  // once the pointer returned by attach() is dropped, the signals do nothing.
  std::weak_ptr<StrangerActions> weak = weak_from_this();
  auto with = [weak](void (StrangerActions::*fn)()) {
    return [weak, fn] {
      if (auto c = weak.lock()) ((*c).*fn)();
    };
  };
  MessengerPageFacade* page = window.messenger();
  QObject::connect(page, &MessengerPageFacade::chat_header_action, page, with(&StrangerActions::accept_request));
  QObject::connect(page, &MessengerPageFacade::block_chat_peer, page, with(&StrangerActions::block_peer));
  QObject::connect(page, &MessengerPageFacade::report_chat_peer, page, with(&StrangerActions::report_peer));
  QObject::connect(page, &MessengerPageFacade::leave_group, page, with(&StrangerActions::leave_group));
  QObject::connect(page, &MessengerPageFacade::delete_chat, page, with(&StrangerActions::delete_chat));
}

void StrangerActions::changed(const zavc::messenger::EnginePtr& e) {
  engine::save_store(*e);
  if (e->cfg.on_change) e->cfg.on_change();
}

void StrangerActions::notify(const std::string& text) {
  ZLOG_INFO(k_strangers_log, "уведомление", log::kv("text", text));
  if (notify_)
    notify_(text);
  else
    macos::notify("Zavlink", text);
}

void StrangerActions::accept_request() {
  auto e = messages_->engine();
  auto chat_id = messages_->core().open_chat_id();
  if (!e || !chat_id) return;
  {
    // The inner scope releases the lock before changed() saves the store and calls the hook.
    auto st = e->lock();
    if (auto* chat = zavc::messenger::store::find_chat(st->store.chats, *chat_id)) chat->request = false;
  }
  changed(e);
  engine::mark_read(e, *chat_id);
  messages_->refresh_chats();
}

std::optional<StrangerActions::BlockedPeer> StrangerActions::block_open_peer() {
  auto e = messages_->engine();
  auto chat_id = messages_->core().open_chat_id();
  if (!e || !chat_id) return std::nullopt;
  // The peer and the report text are read from a snapshot while the chat still exists; after
  // delete_chat below there would be no message left to quote.
  const auto snap = engine::snapshot(*e);
  const auto* chat = zavc::messenger::store::find_chat(snap.chats, *chat_id);
  if (!chat) return std::nullopt;
  BlockedPeer out{e, chat_peer(*chat), {}};
  out.report = report_text(*chat, out.peer);
  {
    // Block and deletion share one lock, so no other holder of it sees the peer blocked with the
    // chat still present.
    auto st = e->lock();
    zavc::messenger::store::block_user(st->store, out.peer);
    zavc::messenger::store::delete_chat(st->store, *chat_id);
  }
  changed(e);
  messages_->open_chat().close();
  ZLOG_INFO(k_strangers_log, "заблокирован", log::kv("blocked", out.peer));
  return out;
}

void StrangerActions::block_peer() { block_open_peer(); }

void StrangerActions::report_peer() {
  // The peer is blocked at once; the notice tells the server's answer.
  auto blocked = block_open_peer();
  if (!blocked) return;
  auto e = blocked->engine;
  const std::uint32_t peer = blocked->peer;
  std::string text = std::move(blocked->report);
  std::weak_ptr<StrangerActions> weak = weak_from_this();
  // The lambda captures nothing on purpose: the closure is gone after this statement while the
  // coroutine still runs, and captures would dangle. Parameters are copied into the coroutine's
  // own frame.
  messages_->core().spawn(e->cfg.runtime,
                          [](zavc::messenger::EnginePtr e, std::uint32_t peer, std::string text,
                             std::weak_ptr<StrangerActions> weak) -> core::Task<void> {
                            auto sent = co_await send_abuse_report(e, peer, std::move(text), unix_now());
                            if (!sent)
                              ZLOG_WARN(k_strangers_log, "жалоба не отправлена", log::kv("error", sent.error().text()));
                            std::string notice = report_notice(sent);
                            // The weak pointer is locked only when the posted call runs, so a
                            // notice for an object destroyed meanwhile is dropped.
                            ui::post([weak, notice = std::move(notice)] {
                              if (auto c = weak.lock()) c->notify(notice);
                            });
                          }(e, peer, std::move(text), weak));
}

// Handed to the engine whole: unlike delete_chat, nothing is edited, saved or closed here.
void StrangerActions::leave_group() {
  auto e = messages_->engine();
  auto chat_id = messages_->core().open_chat_id();
  if (!e || !chat_id) return;
  engine::leave_group(e, *chat_id);
}

// Removes the chat without blocking its peer.
void StrangerActions::delete_chat() {
  auto e = messages_->engine();
  auto chat_id = messages_->core().open_chat_id();
  if (!e || !chat_id) return;
  {
    auto st = e->lock();
    zavc::messenger::store::delete_chat(st->store, *chat_id);
  }
  changed(e);
  messages_->open_chat().close();
}

}  // namespace zavc::ui::messenger_ui
