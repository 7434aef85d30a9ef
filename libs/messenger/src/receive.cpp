// Opening one fetched mail item: who wrote it, for whom, then its payload.
#include "internal.hpp"
#include "zavc/core/log.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/mail_seal.hpp"

namespace zavc::messenger::engine {

namespace {

// Shown as a system message in the sender's own direct chat, so the owner sees the warning even
// though the mail itself is dropped.
constexpr const char* k_key_changed_notice =
    "Сообщение не принято: у этого ID сменился ключ устройства — возможна подмена.";

sign::ByteView as_bytes(const std::string& s) { return sign::ByteView(s); }

// Someone the owner has not taken in: no contact, and no chat with it
// other than a request.
bool from_stranger(MessengerEngine& e, std::uint32_t from) {
  // The contact callback runs before the store lock is taken. When it is not set, only the chat
  // decides.
  if (e.cfg.is_contact && e.cfg.is_contact(from)) return false;
  auto held = e.lock();
  const Chat* chat = store::find_chat(held->store.chats, store::direct_id(from));
  return chat == nullptr || chat->request;
}

}  // namespace

// Joins the nonzero counts into one sentence; two zeros give an empty string, so there is nothing
// to show. With refused 2 and dropped 3 the text ends in "сервер не принял 2 (ящик был полон),
// отброшено повреждённых — 3."
std::string strangers_notice(std::uint64_t refused, std::uint64_t dropped) {
  std::string parts;
  if (refused > 0) parts = "сервер не принял " + std::to_string(refused) + " (ящик был полон)";
  if (dropped > 0) {
    if (!parts.empty()) parts += ", ";
    parts += "отброшено повреждённых — " + std::to_string(dropped);
  }
  return parts.empty() ? std::string() : "Сообщения от незнакомых не дошли: " + parts + ".";
}

// Returns true only when the item was refused and its sender is a stranger. Accepted mail, blocked
// senders and refusals from known senders all give false. The checks run from the outer envelope
// inwards, and the payload is applied only after the last of them has passed.
bool open_mail(MessengerEngine& e, std::uint32_t own, const proto::MailIn& item, std::vector<ReceiptDue>& receipts,
               std::vector<MessageNotice>& notices) {
  const std::uint32_t from = item.from();
  {
    // The lock lives only in this block: refuse() and the later steps take it again themselves,
    // and the decryption runs without it.
    auto held = e.lock();
    if (std::find(held->store.blocked.begin(), held->store.blocked.end(), from) != held->store.blocked.end()) {
      ZLOG_DEBUG(k_engine_target, "сообщение от заблокированного — пропущено", log::kv("from", from));
      return false;
    }
  }
  if (!sign::device_id::check(from)) return false;
  const std::optional<sign::Key32> pinned = e.cfg.net->pin_get(from);
  const std::string& from_key = item.from_key();

  // A changed key is warned of each time; other junk at the debug level,
  // one line each: a flood of it is one warning of the pass with its count.
  auto refuse = [&](const char* text) {
    const bool key_changed = pinned && sign::ByteView(from_key).str() != sign::ByteView(*pinned).str();
    if (key_changed) {
      ZLOG_WARN(k_engine_target, "сообщение не принято", log::kv("from", from), log::kv("error", text));
    } else {
      ZLOG_DEBUG(k_engine_target, "сообщение не принято", log::kv("from", from), log::kv("error", text));
    }
    if (key_changed) {
      // The notice gets a fresh id, so append_message does not take it for a duplicate of an
      // earlier one and each changed key leaves its own line.
      Msg m = system_message(e, hex(new_id(e.clock())), k_key_changed_notice);
      auto held = e.lock();
      // append_message does nothing without a chat, so the chat is made first. It is not made as a
      // request, so from_stranger below no longer counts this sender as unknown.
      store::direct_chat(held->store.chats, from, false, now_ms(e));
      store::append_message(held->store.chats, store::direct_id(from), std::move(m), true);
    }
    return from_stranger(e, from);
  };

  // The length is settled first, since the pin comparison and the copy into a Key32 further down
  // both work on 32 bytes.
  if (from_key.size() != 32) return refuse("сервер не сообщил ключ отправителя");
  if (pinned && !sign::constant_time_equal(as_bytes(from_key), *pinned))
    return refuse("ключ отправителя сменился — сообщение не принято");
  auto sender_key = sign::crypto::parse_public_key(as_bytes(from_key));
  if (!sender_key) return refuse("некорректный ключ отправителя");
  const auto& blob = item.blob();
  // The length test short-circuits, so the version byte is read only from a blob that is long
  // enough.
  if (blob.size() < sign::crypto::k_mail_min_len || static_cast<std::uint8_t>(blob[0]) != sign::crypto::k_mail_version)
    return refuse("конверт не открывается");
  auto own_id = sign::device_id::check(own);
  if (!own_id || !e.cfg.device_key) return refuse("конверт не открывается");
  auto opened = sign::crypto::open_mail(as_bytes(blob), *e.cfg.device_key, *own_id);
  if (!opened) return refuse("конверт не открывается");
  auto signed_msg = proto::decode<proto::Signed>(sign::ByteView(*opened));
  // The decrypted buffer is wiped before the result of decoding is looked at, so the failure
  // return clears it too.
  sign::wipe(*opened);
  if (!signed_msg) return refuse("конверт не открывается");
  const sign::Signed record{signed_msg->payload(), signed_msg->signature()};
  // The signature covers the payload bytes exactly as received, and they are decoded only after it
  // holds. Each field used below is therefore one the sender signed.
  if (!sign::crypto::verify(*sender_key, sign::SignContext::Mail, record))
    return refuse("подпись отправителя не сходится");
  auto plain = proto::decode<proto::MailPlain>(as_bytes(record.payload));
  if (!plain) return refuse("подпись отправителя не сходится");
  if (plain->from_id() != from) return refuse("отправитель внутри не тот, что у сервера");
  // The recipient's ID and key are part of what was signed. Without this test, a payload signed
  // for one device could be sealed again for another and pass as meant for it.
  if (plain->to_id() != own || plain->to_key().size() != 32 ||
      !sign::constant_time_equal(as_bytes(plain->to_key()), e.cfg.device_key->public_key()))
    return refuse("сообщение адресовано не этому устройству");
  if (plain->msg_id().size() != 16) return refuse("некорректный номер сообщения");
  if (!plain->group_id().empty() && plain->group_id().size() != 16) return refuse("некорректный номер группы");

  sign::Key32 key{};
  std::copy(from_key.begin(), from_key.end(), reinterpret_cast<char*>(key.data()));
  if (!pinned) {
    // A first key is pinned only now, once the signature and the address have been checked; a
    // refused item never pins anything. A Changed answer drops the item with no notice.
    const auto answer = e.cfg.net->pin_check_and_pin(from, key);
    if (answer.outcome == PinOutcome::Changed) return false;
  }
  {
    auto held = e.lock();
    // recipient_key() in send.cpp looks here when there is no pin, which saves a profile request
    // for a reply.
    held->peer_keys[from] = key;
  }
  ItemContext ctx;
  ctx.from = from;
  ctx.msg_id = plain->msg_id();
  ctx.group_id = plain->group_id();
  // The time is the sender's claim, held to at most one minute past the local clock. With now at
  // 1000000, a claim of 5000000 becomes 1060000, while an earlier time is kept as it is.
  ctx.at_ms = std::min<std::uint64_t>(plain->sent_at_ms(), now_ms(e) + 60000);
  ctx.chat_id = ctx.group_id.empty() ? store::direct_id(from) : "g:" + hex(ctx.group_id);
  ctx.message_id = hex(ctx.msg_id);
  {
    auto held = e.lock();
    ctx.open = held->open_chat && *held->open_chat == ctx.chat_id;
  }
  if (plain->body_case() == proto::MailPlain::BODY_NOT_SET) return false;
  apply_payload(e, ctx, *plain, receipts, notices);
  return false;
}

}  // namespace zavc::messenger::engine
