// The sync pass: drain the outbox and send pending chat messages, then
// fetch and open mail in rounds of pages, write it once per round and
// acknowledge it, and send the receipts.
#include <algorithm>
#include <deque>

#include "internal.hpp"
#include "zavc/core/log.hpp"
#include "zavc/proto/codec.hpp"

namespace zavc::messenger::engine {

namespace {

constexpr std::uint32_t k_page_items = 50;
// Pages gathered into one write and one acknowledgement: a flood of mail
// costs a store write per round, not per item.
constexpr int k_round_pages = 10;
// Passes that new-mail pushes may start within a second; more wait their turn.
constexpr std::size_t k_push_passes = 5;

struct Opened {
  std::vector<MessageNotice> notices;
  std::uint64_t dropped = 0;  // strangers' items that did not open
};

// Opens a round's items and queues their delivery receipts (read ones for
// the chat on screen); the page's notices. Runs on the pool: opening pins
// keys and asks the address book.
Opened open_round(MessengerEngine& e, std::uint32_t own, const std::vector<proto::MailIn>& items) {
  Opened out;
  std::vector<ReceiptDue> receipts;
  for (const auto& item : items) out.dropped += open_mail(e, own, item, receipts, out.notices);
  if (out.dropped > 0) ZLOG_WARN(k_engine_target, "сообщения не приняты", log::kv("count", out.dropped));
  for (const auto& r : receipts) {
    proto::MailPlain plain;
    plain.set_group_id(r.group_id);
    auto* receipt = plain.mutable_chat_receipt();
    receipt->set_kind(r.read ? proto::ChatReceipt::Read : proto::ChatReceipt::Delivered);
    for (const auto& id : r.msg_ids) receipt->add_msg_ids(id);
    queue_ctrl(e, r.to, plain);
  }
  return out;
}

// One request of the fetch phase; a reply of another kind fails too. Failures are logged.
core::Task<std::optional<proto::RdvServerMsg>> mail_request(const EnginePtr& e, proto::RdvClientMsg request,
                                                            proto::RdvServerMsg::MsgCase want) {
  auto reply = co_await social::request(*e->cfg.net, std::move(request));
  if (reply && reply->msg_case() != want) reply = std::unexpected(social::unexpected_reply(*reply));
  if (!reply) {
    ZLOG_DEBUG(k_engine_target, "почта не забрана", log::kv("error", reply.error().full()));
    co_return std::nullopt;
  }
  co_return std::move(*reply);
}

// Strangers' mail of a pass that did not get through, as heard.
struct Lost {
  std::uint64_t refused = 0;  // by the server, for want of room
  std::uint64_t dropped = 0;  // here
};

// True when it fetched something. What the server told of its refusals
// counts once heard: the round acknowledged, or told on a page without items.
core::Task<bool> fetch_rounds(EnginePtr e, Lost& lost) {
  auto own = e->cfg.net->my_id();
  if (!own) co_return false;
  bool fetched = false;
  std::uint64_t cursor = 0;
  for (;;) {
    std::vector<proto::MailIn> items;
    bool more = true;
    // Every page of a round tells the refusals so far.
    std::uint64_t refused = 0;
    for (int page = 0; page < k_round_pages && more; ++page) {
      proto::RdvClientMsg fetch;
      fetch.mutable_mail_fetch()->set_after_id(cursor);
      fetch.mutable_mail_fetch()->set_limit(k_page_items);
      auto reply = co_await mail_request(e, std::move(fetch), proto::RdvServerMsg::kMailBatch);
      if (!reply) co_return fetched;
      auto& batch = *reply->mutable_mail_batch();
      refused = std::max(refused, batch.refused());
      if (batch.items().empty()) {
        if (items.empty()) lost.refused += refused;
        more = false;
        break;
      }
      cursor = batch.items(batch.items_size() - 1).id();
      for (auto& item : *batch.mutable_items()) items.push_back(std::move(item));
      more = batch.more();
    }
    if (items.empty()) co_return fetched;
    fetched = true;
    auto job = [e, own = *own, items = std::move(items)] { return open_round(*e, own, items); };
    const auto opened = co_await core::spawn_blocking(job);
    // The lines show at once; the round is written before it is acknowledged.
    if (e->cfg.on_change) e->cfg.on_change();
    // Mail acknowledged but not on disk would be lost for good.
    const bool saved = co_await write_store_now(e);
    if (!saved) {
      ZLOG_DEBUG(k_engine_target, "почта не забрана", log::kv("error", "чаты не сохранены"));
      co_return fetched;
    }
    proto::RdvClientMsg ack;
    ack.mutable_mail_ack()->set_up_to_id(cursor);
    if (!co_await mail_request(e, std::move(ack), proto::RdvServerMsg::kAck)) co_return fetched;
    lost.refused += refused;
    lost.dropped += opened.dropped;
    if (e->cfg.on_notice)
      for (const auto& n : opened.notices) e->cfg.on_notice(n);
    if (!more) co_return fetched;
  }
}

// The rounds, then one notice of the strangers' mail that did not get through.
core::Task<bool> fetch_phase(EnginePtr e) {
  Lost lost;
  const bool fetched = co_await fetch_rounds(e, lost);
  const std::string text = strangers_notice(lost.refused, lost.dropped);
  if (!text.empty()) {
    ZLOG_INFO(k_engine_target, "почта незнакомых не дошла", log::kv("refused", lost.refused),
              log::kv("dropped", lost.dropped));
    if (e->cfg.on_notice) e->cfg.on_notice(MessageNotice{{}, text, 0});
  }
  co_return fetched;
}

struct Drained {
  bool any = false;      // something was tried
  std::size_t kept = 0;  // entries put back at the front for a later pass
};

// Sends the outbox past its first `skip` entries (ones a drain of this pass
// kept already).
core::Task<Drained> drain_outbox(EnginePtr e, std::uint32_t own, std::size_t skip = 0) {
  std::vector<Ctrl> taken;
  {
    auto held = e->lock();
    const auto first = held->outbox.begin() + static_cast<std::ptrdiff_t>(std::min(skip, held->outbox.size()));
    taken.assign(std::make_move_iterator(first), std::make_move_iterator(held->outbox.end()));
    held->outbox.erase(first, held->outbox.end());
    // Still written by every save until their outcome is known.
    held->in_flight = taken;
  }
  if (taken.empty()) co_return Drained{};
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
    const auto at = held->outbox.begin() + static_cast<std::ptrdiff_t>(std::min(skip, held->outbox.size()));
    held->outbox.insert(at, back.begin(), back.end());
    held->in_flight.clear();
  }
  co_return Drained{true, back.size()};
}

// Sends the outbox, then the pending messages.
core::Task<Drained> send_phase(EnginePtr e, std::uint32_t own) {
  // Service payloads first: a group's state reaches its members before the
  // group's messages do.
  Drained drained = co_await drain_outbox(e, own);
  std::vector<std::pair<std::string, std::string>> pending;
  {
    auto held = e->lock();
    pending = pending_messages(held->store.chats);
    // Own notes whose files are still being written wait for a later pass.
    std::erase_if(pending, [&](const auto& p) {
      const Chat* c = store::find_chat(held->store.chats, p.first);
      for (const auto& m : c->messages)
        if (m.id == p.second) return m.voice && held->voice_writing.contains(m.voice->file);
      return false;
    });
  }
  for (auto& [chat, msg] : pending) co_await send_pending(e, chat, msg, own);
  drained.any = drained.any || !pending.empty();
  co_return drained;
}

// Sends first, so a line leaves without waiting for the fetch; then fetches
// and sends the receipts of what came.
core::Task<void> one_pass(EnginePtr e) {
  Drained sent;
  auto own = e->cfg.net->my_id();
  if (own) sent = co_await send_phase(e, *own);
  bool changed = sent.any;
  if (co_await fetch_phase(e)) changed = true;
  own = e->cfg.net->my_id();
  if (!own) co_return;
  // Entries the first drain kept wait for a later pass.
  if ((co_await drain_outbox(e, *own, sent.kept)).any) changed = true;
  if (changed) {
    // Without a runtime no writer runs: the pass writes itself.
    if (e->cfg.runtime)
      save_store(*e);
    else
      co_await write_store_now(e);
  }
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
  // What the cancelled writer and passes had not written yet.
  e->writer_queued.store(false);
  co_await write_store_now(e);
}

core::Task<void> periodic_sync(EnginePtr e) {
  auto signal = e->cfg.net->session_signal();
  auto rx = signal ? std::optional(signal->subscribe()) : std::nullopt;
  std::deque<core::SteadyTime> starts;
  for (;;) {
    if (starts.size() == k_push_passes) {
      const auto next = starts.front() + std::chrono::seconds(1);
      if (e->clock().now() < next) co_await e->clock().sleep_until(next);
      starts.pop_front();
    }
    starts.push_back(e->clock().now());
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
