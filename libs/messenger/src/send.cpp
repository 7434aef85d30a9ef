// Sealing payloads for their recipients and sending them to the server.
#include <algorithm>

#include "internal.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/mail_seal.hpp"

namespace zavc::messenger::engine {

namespace {

// Limit on one sealed blob, checked in seal_mail after encryption, so the envelope counts towards
// it.
constexpr std::size_t k_max_blob = 12288;
// Limit on the blobs of one request, each counted with 16 bytes extra. The largest allowed blob
// costs 12288 + 16 = 12304, so any sealed item fits a request by itself.
constexpr std::size_t k_batch_bytes = 14336;
// Stays 1024 bytes under k_max_blob, leaving room for the fields, the signature and the sealing
// added around each part.
constexpr std::size_t k_voice_part = 11264;

// Looks for the key in the pins, then among the keys seen this run, and only then asks the server.
// The lock is released before the request is awaited.
core::Task<Result<sign::Key32>> recipient_key(MessengerEngine& e, std::uint32_t to) {
  if (auto pinned = e.cfg.net->pin_get(to)) co_return *pinned;
  {
    auto held = e.lock();
    if (auto it = held->peer_keys.find(to); it != held->peer_keys.end()) co_return it->second;
  }
  proto::RdvClientMsg req;
  auto* get = req.mutable_profile_get();
  get->add_device_ids(to);
  get->set_single(true);
  auto reply = co_await social::request(*e.cfg.net, std::move(req));
  if (!reply) co_return std::unexpected(reply.error());
  if (reply->msg_case() != proto::RdvServerMsg::kProfiles) co_return std::unexpected(social::unexpected_reply(*reply));
  const auto& profiles = reply->profiles().profiles();
  // The length check also protects the copy into the 32-byte key below.
  if (profiles.empty() || profiles[0].device_key().size() != 32) co_return std::unexpected(Error("такого ID нет"));
  sign::Key32 key{};
  const auto& bytes = profiles[0].device_key();
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(key.data()));
  // A pin that disagrees with the server wins: mail is sealed only to the
  // key this device already trusts for that ID.
  const auto answer = e.cfg.net->pin_check_and_pin(to, key);
  if (answer.outcome == PinOutcome::Changed) key = answer.pinned;
  {
    auto held = e.lock();
    held->peer_keys[to] = key;
  }
  co_return key;
}

// Covers the statuses that end in an error text. Callers deal with 1, which counts as sent, and
// with 4 before coming here; 0 and unknown codes share the default text.
std::string status_text(int status, bool voice) {
  switch (status) {
    case 2:
      return "такого ID нет";
    case 3:
      return "ящик получателя переполнен";
    case 5:
      return voice ? "часть голосового слишком большая" : "сообщение слишком длинное";
    case 6:
      return "сообщения на сервере выключены";
    default:
      return "сервер не ответил";
  }
}

void add_once(std::vector<std::uint32_t>& v, std::uint32_t x) {
  if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

// Under the store lock, after an attempt.
void final_state(Msg& m, const Chat& c, std::uint32_t own, const std::vector<std::string>& errors) {
  // The message is Sent once each member other than the owner is in sent_to, and errors of this
  // attempt are then dropped. With members 1, 2, 3, own 1 and sent_to holding just 2, an error
  // makes it Failed. With no error the state is left alone, so a pending message stays pending.
  bool all = true;
  for (auto member : c.members)
    if (member != own && std::find(m.sent_to.begin(), m.sent_to.end(), member) == m.sent_to.end()) all = false;
  if (all) {
    m.state = MsgState::Sent;
    m.error.clear();
  } else if (!errors.empty()) {
    m.state = MsgState::Failed;
    m.error = join(errors);
  }
}

// The returned pointers lead into vectors of the store, so they hold only under the lock and until
// a chat or message is added or removed. That is why the senders search again after awaiting.
// chat_out is written only on success.
Msg* find_msg(Store& s, std::string_view chat_id, std::string_view msg_id, Chat** chat_out) {
  Chat* c = store::find_chat(s.chats, chat_id);
  if (c == nullptr) return nullptr;
  auto it = std::find_if(c->messages.begin(), c->messages.end(), [&](const Msg& m) { return m.id == msg_id; });
  if (it == c->messages.end()) return nullptr;
  *chat_out = c;
  return &*it;
}

// A copy of what one try needs, taken under the lock so that sealing and network waits can run
// without it.
struct Attempt {
  std::vector<std::uint32_t> recipients;
  proto::MailPlain plain;
  std::optional<Voice> voice;
};

}  // namespace

// Signs first, then seals: the payload with both IDs and the recipient's key is signed by the
// device key, wrapped with its signature and encrypted for the recipient. open_mail() undoes these
// steps in reverse and compares the same fields, so both sides must change together.
core::Task<Result<proto::MailOut>> seal_mail(MessengerEngine& e, std::uint32_t own, std::uint32_t to,
                                             proto::MailPlain plain) {
  auto to_id = sign::device_id::check(to);
  if (!to_id) co_return std::unexpected(to_id.error());
  auto key = co_await recipient_key(e, to);
  if (!key) co_return std::unexpected(key.error());
  plain.set_from_id(own);
  plain.set_to_id(to);
  plain.set_to_key(std::string(sign::ByteView(*key).str()));
  // An id and time already set are kept, so a repeated attempt carries the same ones as the first.
  if (plain.msg_id().empty()) plain.set_msg_id(std::string(sign::ByteView(new_id(e.clock())).str()));
  if (plain.sent_at_ms() == 0) plain.set_sent_at_ms(now_ms(e));
  const auto encoded = proto::encode(plain);
  const sign::Signed record =
      sign::crypto::sign(*e.cfg.device_key, sign::SignContext::Mail, std::string(sign::ByteView(encoded).str()));
  proto::Signed wire;
  wire.set_payload(record.payload);
  wire.set_signature(record.signature);
  const auto signed_bytes = proto::encode(wire);
  // Tried ahead of sealing only to give an unusable key its own error text.
  if (!sign::crypto::x25519_from_ed25519(*key)) co_return std::unexpected(Error("некорректный ключ получателя"));
  auto blob = sign::crypto::seal_mail(sign::ByteView(signed_bytes), *key, *to_id);
  if (!blob) co_return std::unexpected(Error("сообщение не запечатано: " + blob.error().text()));
  if (blob->size() > k_max_blob) co_return std::unexpected(Error("сообщение слишком длинное"));
  proto::MailOut out;
  out.set_to_id(to);
  out.set_blob(std::move(*blob));
  // Text asks for 1 and the first voice part for 2; everything else stays at 0. A voice message in
  // five parts thus asks once, not five times.
  int push = 0;
  if (plain.body_case() == proto::MailPlain::kChatText) push = 1;
  if (plain.body_case() == proto::MailPlain::kChatVoice && plain.chat_voice().part() == 0) push = 2;
  out.set_notify(push);
  co_return out;
}

// Splits the items over as many requests as needed, in order, and returns one status per item at
// the same index. A failed request ends the call with its error, so the caller gets all the
// statuses or none.
core::Task<Result<std::vector<int>>> send_mail(MessengerEngine& e, std::vector<proto::MailOut> items) {
  std::vector<int> statuses;
  std::size_t i = 0;
  while (i < items.size()) {
    proto::RdvClientMsg req;
    auto* send = req.mutable_mail_send();
    std::size_t bytes = 0;
    while (i < items.size()) {
      const std::size_t cost = items[i].blob().size() + 16;
      // The first item is always taken, whatever its size, so the outer loop cannot stall. Three
      // blobs of 6000 bytes cost 6016 each: two make 12032, a third would make 18048, so it goes
      // into the next request.
      if (send->items_size() > 0 && bytes + cost > k_batch_bytes) break;
      bytes += cost;
      *send->add_items() = std::move(items[i]);
      ++i;
    }
    // Counted before the request is moved away; the reply is read against this number.
    const int count = send->items_size();
    auto reply = co_await social::request(*e.cfg.net, std::move(req));
    if (!reply) co_return std::unexpected(reply.error());
    if (reply->msg_case() != proto::RdvServerMsg::kMailSent)
      co_return std::unexpected(social::unexpected_reply(*reply));
    const auto& st = reply->mail_sent().status();
    for (int k = 0; k < count; ++k) {
      // A status the server left out, or one outside 0 to 6, becomes 0, and surplus ones are
      // ignored. This keeps the result as long as the input.
      const int s = k < st.size() ? st[k] : 0;
      statuses.push_back(s >= 0 && s <= 6 ? s : 0);
    }
  }
  co_return statuses;
}

void fail_message(MessengerEngine& e, std::string_view chat_id, std::string_view msg_id, std::string text) {
  auto held = e.lock();
  Chat* c = nullptr;
  if (Msg* m = find_msg(held->store, chat_id, msg_id, &c)) {
    m->state = MsgState::Failed;
    m->error = std::move(text);
  }
}

// The input is a run of records, each a two-byte big-endian length followed by that many bytes.
// Records are never cut and keep their length prefix, so every part can be read without the
// others.
std::vector<std::string> split_voice(std::string_view bytes) {
  std::vector<std::string> parts;
  std::string current;
  std::size_t at = 0;
  while (bytes.size() - at >= 2) {
    const std::size_t len = (static_cast<std::uint8_t>(bytes[at]) << 8) | static_cast<std::uint8_t>(bytes[at + 1]);
    // A last record that is cut short ends the split; the whole records before it are kept.
    // Comparing with the bytes left avoids adding to an offset near the end.
    if (bytes.size() - at - 2 < len) break;
    const std::string_view record = bytes.substr(at, 2 + len);
    // With 11000 bytes gathered, a record of 300 would make 11300, over 11264, so it opens a new
    // part. The test for empty keeps an oversized record from producing an empty part before it.
    if (!current.empty() && current.size() + record.size() > k_voice_part) {
      parts.push_back(std::move(current));
      current.clear();
    }
    current += record;
    at += 2 + len;
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

namespace {

// Sends the parts in order, one request each, to one recipient after another. A recipient counts
// as reached only when every part got status 1. Each early co_return after the file checks leaves
// the store untouched, so the message keeps its state.
core::Task<void> send_voice_attempt(EnginePtr e, std::string chat_id, std::string msg_id, std::uint32_t own,
                                    Attempt a) {
  auto path = voice_file_path(*e, a.voice->file);
  auto bytes = path ? core::read_file(*path) : Result<std::string>(std::unexpected(Error("недопустимое имя файла")));
  if (!bytes) {
    fail_message(*e, chat_id, msg_id, "файл голосового пропал: " + bytes.error().full());
    co_return;
  }
  const auto parts = split_voice(*bytes);
  // No parts means that not even one whole record was found. For ordinary parts the limit comes to
  // 48 * 11264 = 540672 bytes.
  if (parts.empty() || parts.size() > 48) {
    fail_message(*e, chat_id, msg_id, "голосовое слишком длинное");
    co_return;
  }
  std::vector<std::string> errors;
  std::vector<std::uint32_t> reached;
  for (auto to : a.recipients) {
    bool all_ok = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      proto::MailPlain plain = a.plain;
      auto* v = plain.mutable_chat_voice();
      v->set_part(static_cast<std::uint32_t>(i));
      v->set_parts(static_cast<std::uint32_t>(parts.size()));
      v->set_duration_ms(a.voice->duration_ms);
      // The waveform describes the whole recording, so it travels once, with part 0.
      if (i == 0) v->set_waveform(std::string(a.voice->waveform.begin(), a.voice->waveform.end()));
      v->set_data(parts[i]);
      auto sealed = co_await seal_mail(*e, own, to, std::move(plain));
      if (!sealed) {
        // An unreachable server says nothing about this recipient, so the attempt stops without an
        // error. Other sealing errors concern this recipient alone, and the loop goes on to the
        // next.
        if (is_server_unavailable(sealed.error())) co_return;
        errors.push_back(sealed.error().text());
        all_ok = false;
        break;
      }
      std::vector<proto::MailOut> one;
      one.push_back(std::move(*sealed));
      auto st = co_await send_mail(*e, std::move(one));
      if (!st) {
        ZLOG_DEBUG(k_engine_target, "голосовое не отправлено — повторю", log::kv("error", st.error().full()));
        co_return;
      }
      const int s = st->empty() ? 0 : st->front();
      if (s == 1) continue;
      // These two statuses abandon the whole attempt without marking it failed, while the
      // remaining codes are recorded as errors.
      if (s == 0 || s == 4) co_return;
      errors.push_back(status_text(s, true));
      all_ok = false;
      break;
    }
    if (all_ok) reached.push_back(to);
  }
  auto held = e->lock();
  Chat* c = nullptr;
  Msg* m = find_msg(held->store, chat_id, msg_id, &c);
  if (m == nullptr) co_return;
  for (auto r : reached) add_once(m->sent_to, r);
  final_state(*m, *c, own, errors);
}

}  // namespace

// The arguments are taken by value because the coroutine uses them after suspending, when the
// caller's strings may be gone. The first block picks the members not yet in sent_to, so a
// repeated call skips those already served.
core::Task<void> send_pending(EnginePtr e, std::string chat_id, std::string msg_id, std::uint32_t own) {
  Attempt a;
  {
    auto held = e->lock();
    Chat* c = nullptr;
    Msg* m = find_msg(held->store, chat_id, msg_id, &c);
    if (m == nullptr) co_return;
    for (auto member : c->members)
      if (member != own && std::find(m->sent_to.begin(), m->sent_to.end(), member) == m->sent_to.end())
        a.recipients.push_back(member);
    a.plain.set_msg_id(unhex(msg_id).value_or(""));
    a.plain.set_sent_at_ms(m->at_ms);
    a.plain.set_group_id(group_id_of(chat_id).value_or(""));
    a.voice = m->voice;
    if (!m->voice) a.plain.mutable_chat_text()->set_text(m->text);
  }
  if (a.voice) {
    co_await send_voice_attempt(e, chat_id, msg_id, own, std::move(a));
    co_return;
  }
  std::vector<std::string> errors;
  std::vector<proto::MailOut> items;
  // Runs parallel to items. Recipients whose sealing failed are left out of both, so statuses
  // cannot be matched against a.recipients.
  std::vector<std::uint32_t> item_to;
  for (auto to : a.recipients) {
    // a.plain is copied for each recipient, since seal_mail writes that recipient's ID and key
    // into it.
    auto sealed = co_await seal_mail(*e, own, to, a.plain);
    if (!sealed) {
      if (is_server_unavailable(sealed.error())) co_return;
      errors.push_back(sealed.error().text());
      continue;
    }
    items.push_back(std::move(*sealed));
    item_to.push_back(to);
  }
  std::vector<int> statuses;
  // With nobody left to send to, no request is made, and final_state below still settles the
  // message.
  if (!items.empty()) {
    auto st = co_await send_mail(*e, std::move(items));
    if (!st) {
      ZLOG_DEBUG(k_engine_target, "сообщение не отправлено — повторю", log::kv("error", st.error().full()));
      co_return;
    }
    statuses = std::move(*st);
  }
  auto held = e->lock();
  Chat* c = nullptr;
  // The message may have been deleted during the awaits, so it is looked up anew.
  Msg* m = find_msg(held->store, chat_id, msg_id, &c);
  if (m == nullptr) co_return;
  for (std::size_t i = 0; i < item_to.size() && i < statuses.size(); ++i) {
    // Status 4 adds neither a recipient nor an error, so by itself it does not turn the message
    // into Failed.
    if (statuses[i] == 1)
      add_once(m->sent_to, item_to[i]);
    else if (statuses[i] != 4)
      errors.push_back(status_text(statuses[i], false));
  }
  final_state(*m, *c, own, errors);
}

}  // namespace zavc::messenger::engine
