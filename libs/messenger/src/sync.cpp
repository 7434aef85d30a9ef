// The sync pass: fetch and open mail, acknowledge it, then drain the outbox
// and send pending chat messages.
#include <algorithm>

#include "internal.hpp"
#include "zavc/core/log.hpp"
#include "zavc/proto/codec.hpp"

namespace zavc::messenger::engine {

namespace {

core::Task<void> fetch_phase(EnginePtr e) {
  auto own = e->cfg.net->my_id();
  if (!own) co_return;
  std::uint64_t cursor = 0;
  for (;;) {
    proto::RdvClientMsg fetch;
    fetch.mutable_mail_fetch()->set_after_id(cursor);
    fetch.mutable_mail_fetch()->set_limit(50);
    auto reply = co_await social::request(*e->cfg.net, std::move(fetch));
    if (reply && reply->msg_case() != proto::RdvServerMsg::kMailBatch)
      reply = std::unexpected(social::unexpected_reply(*reply));
    if (!reply) {
      ZLOG_DEBUG(k_engine_target, "почта не забрана", log::kv("error", reply.error().full()));
      co_return;
    }
    const auto& batch = reply->mail_batch();
    if (batch.items().empty()) co_return;
    cursor = batch.items(batch.items_size() - 1).id();
    std::vector<ReceiptDue> receipts;
    std::vector<MessageNotice> notices;
    for (const auto& item : batch.items()) open_mail(*e, *own, item, receipts, notices);
    for (const auto& r : receipts) {
      proto::MailPlain plain;
      plain.set_group_id(r.group_id);
      auto* receipt = plain.mutable_chat_receipt();
      receipt->set_kind(proto::ChatReceipt::Delivered);
      for (const auto& id : r.msg_ids) receipt->add_msg_ids(id);
      queue_ctrl(*e, r.to, plain);
    }
    // Mail acknowledged but not on disk would be lost for good.
    if (!save_store(*e)) {
      ZLOG_DEBUG(k_engine_target, "почта не забрана", log::kv("error", "чаты не сохранены"));
      co_return;
    }
    proto::RdvClientMsg ack;
    ack.mutable_mail_ack()->set_up_to_id(cursor);
    auto acked = co_await social::request(*e->cfg.net, std::move(ack));
    if (acked && acked->msg_case() != proto::RdvServerMsg::kAck)
      acked = std::unexpected(social::unexpected_reply(*acked));
    if (!acked) {
      ZLOG_DEBUG(k_engine_target, "почта не забрана", log::kv("error", acked.error().full()));
      co_return;
    }
    if (e->cfg.on_change) e->cfg.on_change();
    if (e->cfg.on_notice)
      for (const auto& n : notices) e->cfg.on_notice(n);
    if (!batch.more()) co_return;
  }
}

core::Task<void> drain_outbox(EnginePtr e, std::uint32_t own) {
  std::vector<Ctrl> taken;
  {
    auto held = e->lock();
    taken = std::move(held->outbox);
    held->outbox.clear();
    // Still written by every save until their outcome is known.
    held->in_flight = taken;
  }
  if (taken.empty()) co_return;
  std::vector<std::size_t> kept;
  std::vector<proto::MailOut> sealed;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const Ctrl& entry = taken[i];
    auto raw = unhex(entry.plain);
    if (!raw) continue;
    auto plain = proto::decode<proto::MailPlain>(sign::ByteView(*raw));
    if (!plain) continue;
    auto out = co_await seal_mail(*e, own, entry.to, std::move(*plain));
    if (!out) {
      if (is_server_unavailable(out.error())) {
        kept.push_back(i);
      } else {
        ZLOG_DEBUG(k_engine_target, "служебное сообщение не запечатано", log::kv("to", entry.to),
                   log::kv("error", out.error().full()));
      }
      continue;
    }
    sealed.push_back(std::move(*out));
    positions.push_back(i);
  }
  if (!sealed.empty()) {
    auto statuses = co_await send_mail(*e, std::move(sealed));
    if (!statuses) {
      ZLOG_DEBUG(k_engine_target, "служебные сообщения не отправлены", log::kv("error", statuses.error().full()));
      kept.insert(kept.end(), positions.begin(), positions.end());
    } else {
      // Without a clear answer (status 0, or none) an entry is kept too:
      // a receipt or group state must not vanish on a short reply.
      for (std::size_t k = 0; k < positions.size(); ++k) {
        const int s = k < statuses->size() ? (*statuses)[k] : 0;
        if (s == 4 || s == 0) kept.push_back(positions[k]);
      }
    }
  }
  std::sort(kept.begin(), kept.end());
  std::vector<Ctrl> back;
  for (auto i : kept) back.push_back(taken[i]);
  {
    auto held = e->lock();
    held->outbox.insert(held->outbox.begin(), back.begin(), back.end());
    held->in_flight.clear();
  }
}

core::Task<void> one_pass(EnginePtr e) {
  co_await fetch_phase(e);
  auto own = e->cfg.net->my_id();
  if (!own) co_return;
  co_await drain_outbox(e, *own);
  std::vector<std::pair<std::string, std::string>> pending;
  {
    auto held = e->lock();
    pending = pending_messages(held->store.chats);
  }
  for (auto& [chat, msg] : pending) co_await send_pending(e, chat, msg, *own);
  save_store(*e);
  if (e->cfg.on_change) e->cfg.on_change();
}

core::Task<void> sync_task(EnginePtr e) { co_await sync_once(std::move(e)); }

}  // namespace

std::vector<std::pair<std::string, std::string>> pending_messages(const std::vector<Chat>& chats) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : chats)
    for (const auto& m : c.messages)
      if (m.state == MsgState::Pending && !m.system) out.emplace_back(c.id, m.id);
  return out;
}

core::Task<void> sync_once(EnginePtr e) {
  auto session = e->cfg.net->server_session();
  if (!session || !session->has_feature("mail/1") || !e->cfg.net->my_id()) co_return;
  e->sync_again.store(true);
  for (;;) {
    if (e->sync_running.exchange(true)) co_return;
    while (e->sync_again.exchange(false)) co_await one_pass(e);
    e->sync_running.store(false);
    if (!e->sync_again.load()) co_return;
  }
}

void kick(const EnginePtr& e) {
  if (!e->cfg.runtime) return;
  e->tasks().spawn(e->cfg.runtime, sync_task(e));
}

core::Task<void> stop(EnginePtr e) {
  e->tasks().cancel();
  co_await e->tasks().wait();
}

core::Task<void> periodic_sync(EnginePtr e) {
  auto signal = e->cfg.net->session_signal();
  auto rx = signal ? std::optional(signal->subscribe()) : std::nullopt;
  for (;;) {
    co_await sync_once(e);
    using namespace asio::experimental::awaitable_operators;
    if (rx) {
      auto woke = co_await (rx->changed() || e->clock().sleep(std::chrono::seconds(60)));
      // A closed signal answers at once: fall back to the timer alone.
      if (woke.index() == 0 && !std::get<0>(woke)) rx.reset();
    } else {
      co_await e->clock().sleep(std::chrono::seconds(60));
    }
  }
}

}  // namespace zavc::messenger::engine
