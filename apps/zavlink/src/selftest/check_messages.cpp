// The messenger and presence checks: reserved names refused, a profile with
// an avatar found by nickname and by ID, a direct message with its receipts
// and an answer, a group with a message and a member who leaves; and the
// host seen online, hidden and online again.
#include <unistd.h>

#include <fmt/format.h>

#include "selftest/checks.hpp"
#include "selftest/output.hpp"
#include "zavc/messenger/avatar.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::selftest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Covers one whole condition, not a single poll.
constexpr auto k_message_wait = 15s;
// Also the precision of the delivery times reported below: an event can be noticed up to about 100
// ms after it happened.
constexpr auto k_poll = 100ms;

// Polls the condition every 100 ms for 15 s: "не дождались: {label}".
template <class Cond>
core::Task<Result<void>> wait_until(std::string label, const Cond& cond) {
  const auto deadline = std::chrono::steady_clock::now() + k_message_wait;
  for (;;) {
    // Tested before the deadline, so a condition that comes true during the last sleep still
    // counts. It is held by reference across the sleeps, which is why callers keep their lambdas
    // in named locals.
    if (cond()) co_return Result<void>{};
    if (std::chrono::steady_clock::now() >= deadline) co_return fail("не дождались: " + label);
    co_await core::system_clock().sleep(k_poll);
  }
}

// Searches a fresh snapshot at each call, which suits polling. Without a sender, a matching text
// from anybody counts; a chat that does not exist yet is simply "not yet" and no error.
bool has_message(const messenger::EnginePtr& e, const std::string& chat, const std::string& text,
                 std::optional<std::uint32_t> from) {
  // The chat pointer found below points into this copy, so the copy has to stay alive as long as
  // the pointer is used.
  const auto store = messenger::engine::snapshot(*e);
  const auto* c = messenger::store::find_chat(store.chats, chat);
  if (!c) return false;
  for (const auto& m : c->messages) {
    if (m.text == text && (!from || m.from == *from)) return true;
  }
  return false;
}

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Looks in one of two lists of the message, chosen by `read`: those who have read it, or those it
// was delivered to. `id` is the recipient, not the author.
bool message_has_receipt(const messenger::EnginePtr& e, const std::string& chat, const std::string& text,
                         std::uint32_t id, bool read) {
  const auto store = messenger::engine::snapshot(*e);
  const auto* c = messenger::store::find_chat(store.chats, chat);
  if (!c) return false;
  for (const auto& m : c->messages) {
    if (m.text == text && contains(read ? m.read : m.delivered, id)) return true;
  }
  return false;
}

// An error means the request itself failed; a refusal by the service comes back as a status. The
// callers below expect 1 for saved, 4 for a forbidden nickname and 5 for a forbidden name.
core::Task<Result<int>> save_profile(const messenger::NetPort& net, std::string nick, std::string name, std::string bio,
                                     std::vector<std::uint8_t> avatar, proto::ProfileSetRequest::AvatarOp op,
                                     bool discoverable) {
  proto::ProfileSetRequest r;
  r.set_nick(std::move(nick));
  r.set_name(std::move(name));
  r.set_bio(std::move(bio));
  r.set_avatar(std::string(avatar.begin(), avatar.end()));
  r.set_avatar_op(op);
  r.set_discoverable(discoverable);
  auto result = co_await messenger::social::profile_set(net, std::move(r));
  if (!result) co_return fail(std::move(result.error()));
  co_return static_cast<int>(result->status());
}

// Builds 64×64 pixels of four bytes, 16384 in all, fully opaque and with varying colour. Pixel 300
// gets red 300 % 251 = 49 and green 300 / 7 = 42. The remainder keeps the values within one byte.
std::vector<std::uint8_t> test_picture() {
  std::vector<std::uint8_t> rgba(64 * 64 * 4);
  for (std::size_t i = 0; i < 64 * 64; ++i) {
    rgba[i * 4] = static_cast<std::uint8_t>(i % 251);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>((i / 7) % 251);
    rgba[i * 4 + 2] = 120;
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

// Opens a messenger for one node and starts its periodic sync among the context's tasks. Each
// engine needs a folder of its own, since the two sides run in one process.
messenger::EnginePtr engine(Context& cx, const net::NetNode& node, const sign::DeviceKey& key, const fs::path& dir) {
  messenger::EngineConfig cfg;
  cfg.runtime = cx.ex;
  cfg.dir = dir;
  cfg.net = messenger::net_port(node);
  // The engine gets a shared copy of the key, so it does not depend on how long the caller's
  // object lives.
  cfg.device_key = std::make_shared<const sign::DeviceKey>(key);
  // The callbacks do nothing because the check polls snapshots for changes.
  cfg.on_change = [] {};
  cfg.on_notice = [](const messenger::MessageNotice&) {};
  // Treats every sender as a contact, as neither side has added the other.
  cfg.is_contact = [](std::uint32_t) { return true; };
  auto e = messenger::engine::open(std::move(cfg));
  cx.tasks->spawn(cx.ex, messenger::engine::periodic_sync(e));
  return e;
}

}  // namespace

// Each step builds on the one before: the profile must be saved before it can be found, the direct
// chat must deliver before its receipts can be awaited, and the group must reach the viewer before
// the viewer can leave it.
core::Task<Result<void>> check_messages(Context& cx) {
  const Instant start = std::chrono::steady_clock::now();
  auto host_net = messenger::net_port(*cx.host_node);
  auto viewer_net = messenger::net_port(*cx.viewer_node);
  using Op = proto::ProfileSetRequest;

  {
    // The refusal arrives as a status, so a request that succeeds at the network level is still
    // judged by its code.
    auto s = co_await save_profile(*host_net, "zav_support", "", "", {}, Op::Keep, false);
    if (!s) co_return fail(std::move(s.error()));
    if (*s != 4) co_return fail(fmt::format("ник «zav_support» не запрещён: {}", *s));
  }
  {
    // The nickname is empty here, so the refusal can only concern the name.
    auto s = co_await save_profile(*host_net, "", "Поддержка Zavlink", "", {}, Op::Keep, false);
    if (!s) co_return fail(std::move(s.error()));
    if (*s != 5) co_return fail(fmt::format("имя «Поддержка Zavlink» не запрещено: {}", *s));
  }
  auto random = sign::crypto::random16();
  if (!random) co_return fail(std::move(random.error()));
  std::string hex;
  for (auto b : *random) hex += fmt::format("{:02x}", b);
  // Random, so that runs do not compete for one nickname: "st" and 12 hexadecimal digits make 14
  // characters.
  const std::string nick = "st" + hex.substr(0, 12);
  const auto picture = test_picture();
  auto avatar = messenger::profiles::make_avatar(picture, 64, 64);
  if (!avatar) co_return fail(std::move(avatar.error()));
  {
    auto s =
        co_await save_profile(*host_net, nick, "Хост самопроверки", "Проверяю сообщения", *avatar, Op::Replace, true);
    if (!s) co_return fail(std::move(s.error()));
    if (*s != 1) co_return fail(fmt::format("профиль не сохранён: {}", *s));
  }
  {
    // Searches by the first 8 characters, "st" and 6 digits, so a partial nickname must be enough.
    // Other profiles may share that beginning, hence the loop looks for the host's id together
    // with the full nickname.
    auto found = co_await messenger::social::send_request(*viewer_net, "@" + nick.substr(0, 8));
    if (!found) co_return fail(std::move(found.error()));
    bool ok = false;
    for (const auto& p : *found) ok = ok || (p.device_id() == cx.host_id && p.nick() == nick);
    if (!ok) co_return fail("по нику не нашёлся");
  }
  {
    // The same request without the "@", now with the formatted device id.
    auto found = co_await messenger::social::send_request(*viewer_net, sign::device_id::fmt(cx.host_id));
    if (!found) co_return fail(std::move(found.error()));
    bool ok = false;
    for (const auto& p : *found) ok = ok || (p.device_id() == cx.host_id && p.name() == "Хост самопроверки");
    if (!ok) co_return fail("по ID не нашёлся");
  }
  {
    auto got = co_await messenger::social::profile_get(*viewer_net, cx.host_id);
    if (!got) co_return fail(std::move(got.error()));
    if (!*got) co_return fail("профиля нет");
    const auto& key = cx.host_key->public_key();
    const std::string& dk = (*got)->device_key();
    // The length is tested first, because std::equal takes its end from the host's key and would
    // read past a shorter string. The cast is needed as the string holds char, where bytes from
    // 128 up may be negative.
    if ((*got)->avatar().empty() || dk.size() != 32 ||
        !std::equal(key.begin(), key.end(), dk.begin(),
                    [](auto a, char b) { return a == static_cast<std::uint8_t>(b); })) {
      co_return fail("аватарка или ключ не те");
    }
  }

  const fs::path folder = cx.dir / fmt::format("zavc-selftest-msg-{}", ::getpid());
  std::error_code ec;
  // An old store would bring earlier chats into the run, so both engines start from an empty
  // folder.
  fs::remove_all(folder, ec);
  auto host_engine = engine(cx, *cx.host_node, *cx.host_key, folder / "host");
  auto viewer_engine = engine(cx, *cx.viewer_node, *cx.viewer_key, folder / "viewer");

  const std::string viewer_chat = messenger::engine::open_direct_chat(viewer_engine, cx.host_id);
  // The random part makes the text unique to this run, so an earlier message cannot satisfy the
  // search.
  const std::string text = "Привет из самопроверки " + hex;
  const Instant sent = std::chrono::steady_clock::now();
  ZAVC_CO_TRY(messenger::engine::send_text(viewer_engine, viewer_chat, text));
  // The two sides name the same direct chat differently: the host's name for it is "p:" and the
  // viewer's id.
  const std::string host_chat = fmt::format("p:{}", cx.viewer_id);
  const std::uint32_t host_id = cx.host_id, viewer_id = cx.viewer_id;
  {
    // The sender is checked as well as the text, so the message must be attributed to the viewer.
    auto arrived = [&] { return has_message(host_engine, host_chat, text, viewer_id); };
    ZAVC_CO_TRY(co_await wait_until("сообщение у хоста", arrived));
  }
  const std::uint64_t delivery_ms = ms_since(sent);
  {
    // Receipts are looked up at the author: the host's id must appear in the viewer's copy of the
    // message.
    auto delivered = [&] { return message_has_receipt(viewer_engine, viewer_chat, text, host_id, false); };
    ZAVC_CO_TRY(co_await wait_until("отметка «доставлено»", delivered));
  }
  // Called once delivery is confirmed, so the two receipts are tested separately and in their
  // natural order.
  messenger::engine::mark_read(host_engine, host_chat);
  {
    auto read = [&] { return message_has_receipt(viewer_engine, viewer_chat, text, host_id, true); };
    ZAVC_CO_TRY(co_await wait_until("отметка «прочитано»", read));
  }
  ZAVC_CO_TRY(messenger::engine::send_text(host_engine, host_chat, "Ответ"));
  {
    auto answered = [&] { return has_message(viewer_engine, viewer_chat, "Ответ", host_id); };
    ZAVC_CO_TRY(co_await wait_until("ответ у клиента", answered));
  }
  auto group = messenger::engine::create_group(host_engine, "Самопроверка", {viewer_id});
  if (!group) co_return fail(std::move(group.error()));
  const std::string group_id = *group;
  // The two characters "g:" and 32 more make 34.
  if (group_id.size() != 34 || !group_id.starts_with("g:")) co_return fail("номер группы");
  {
    // Existing on the viewer's side is not enough: the group must arrive with both members and
    // with the host as its owner.
    auto joined = [&] {
      const auto store = messenger::engine::snapshot(*viewer_engine);
      const auto* c = messenger::store::find_chat(store.chats, group_id);
      return c && contains(c->members, host_id) && contains(c->members, viewer_id) && c->owner == host_id;
    };
    ZAVC_CO_TRY(co_await wait_until("группа у клиента", joined));
  }
  ZAVC_CO_TRY(messenger::engine::send_text(host_engine, group_id, "В группе"));
  {
    // No sender is given, so here the text alone decides.
    auto arrived = [&] { return has_message(viewer_engine, group_id, "В группе", std::nullopt); };
    ZAVC_CO_TRY(co_await wait_until("сообщение в группе", arrived));
  }
  messenger::engine::leave_group(viewer_engine, group_id);
  {
    // Judged from the host's store, since the departure has to reach the other members. The group
    // must still exist there, without the viewer.
    auto left = [&] {
      const auto store = messenger::engine::snapshot(*host_engine);
      const auto* c = messenger::store::find_chat(store.chats, group_id);
      return c && !contains(c->members, viewer_id);
    };
    ZAVC_CO_TRY(co_await wait_until("клиент вышел из группы", left));
  }
  fs::remove_all(folder, ec);
  {
    // Wipes the profile so that the test nickname does not stay findable; success is again status
    // 1.
    auto s = co_await save_profile(*host_net, "", "", "", {}, Op::Remove, false);
    if (!s) co_return fail(std::move(s.error()));
    if (*s != 1) co_return fail(fmt::format("профиль самопроверки не стёрт: {}", *s));
  }
  print_line(
      fmt::format("      сообщения 0.19: «служебные» ник и имя запрещены, ник @{} находится, аватарка; личное "
                  "сообщение дошло за {} мс, «доставлено» и «прочитано», ответ; группа — состав, сообщение, "
                  "выход — {} мс",
                  nick, delivery_ms, ms_since(start)));
  co_return Result<void>{};
}

// Follows one device through visible, hidden and visible again, looking through the viewer's
// client. Each state is awaited before the next change is made, or the last "online" could be the
// first one still standing.
core::Task<Result<void>> check_presence(Context& cx) {
  const Instant start = std::chrono::steady_clock::now();
  auto viewer = cx.viewer_node->client;
  const std::uint32_t host_id = cx.host_id;
  net::presence::spawn_fetch(viewer, {host_id});
  // No known presence gives false, so the polling goes on until the first answer arrives. Both
  // fields must match: online with 0, or offline with 1 for "recently".
  auto state_is = [viewer, host_id](bool online, int approx) {
    auto p = viewer->presence_of(host_id);
    return p && p->online() == online && static_cast<int>(p->approx()) == approx;
  };
  {
    auto online = [&] { return state_is(true, 0); };
    ZAVC_CO_TRY(co_await wait_until("«в сети» у хоста", online));
  }
  const std::uint64_t seen_ms = ms_since(start);
  // The number is the visibility the host announces: 2 is "nobody", and 0 further down is
  // "everybody".
  net::presence::spawn_sync(cx.host_node->client, 2, {});
  {
    // A device that hides but is online reads only as seen recently.
    auto hidden = [&] { return state_is(false, 1); };
    ZAVC_CO_TRY(co_await wait_until("«был(а) недавно» у скрытого", hidden));
  }
  // Undoes the hiding, so the host is left visible and the return to "online" is tested too.
  net::presence::spawn_sync(cx.host_node->client, 0, {});
  {
    auto online = [&] { return state_is(true, 0); };
    ZAVC_CO_TRY(co_await wait_until("снова «в сети»", online));
  }
  net::presence::spawn_fetch(viewer, {});
  print_line(fmt::format("      «в сети» 0.24: виден за {} мс, «Никто» → «недавно», «Все» → снова «в сети» — {} мс",
                         seen_ms, ms_since(start)));
  co_return Result<void>{};
}

}  // namespace zavc::selftest
