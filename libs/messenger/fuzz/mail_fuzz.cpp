// The messenger engine after a mail opens: a run of opened payloads (texts,
// voice note parts, group states, receipts, edits, deletions) from three
// senders, applied to a store that holds a direct chat and a group, then
// written. Each record is one byte (the sender, and whether the chat is
// open), two bytes of length and an encoded MailPlain. What must hold: the
// store reads back from its file form as it was, at most one notice per chat,
// every voice file on disk belongs to a message, and the count of received
// voice bytes matches the disk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>

#include "../src/internal.hpp"
#include "zavc/fuzz/scratch.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/proto/codec.hpp"

namespace {

using namespace zavc;
using namespace zavc::messenger;
namespace fs = std::filesystem;

constexpr std::uint32_t k_own = 100000005;
constexpr std::uint32_t k_senders[] = {200000008, 300000001, 400000004};

class Port final : public NetPort {
 public:
  std::optional<std::uint32_t> my_id() const override { return k_own; }
  std::shared_ptr<ServerSession> server_session() const override { return nullptr; }
  std::optional<sign::Key32> pin_get(std::uint32_t) override { return std::nullopt; }
  PinAnswer pin_check_and_pin(std::uint32_t, const sign::Key32& key) override { return {PinOutcome::Pinned, key}; }
  std::shared_ptr<core::Watch<std::uint64_t>> session_signal() override { return nullptr; }
};

// A folder of this process in memory, removed when the process ends.
struct Folder {
  Folder() {
    std::error_code ec;
    path = zavc::fuzz::scratch_folder("messenger");
    fs::create_directories(path, ec);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

std::string id_of(std::uint8_t fill) { return engine::hex(std::string(16, static_cast<char>(fill))); }

Msg own_message(std::uint8_t fill) {
  Msg m;
  m.id = id_of(fill);
  m.from = k_own;
  m.at_ms = 1'800'000'000'000;
  m.text = "своё";
  m.state = MsgState::Sent;
  m.read_sent = true;
  return m;
}

// A direct chat with the first sender and a group of all four, owned here,
// each with an own message to confirm, edit or delete.
EnginePtr start() {
  std::error_code ec;
  fs::remove_all(folder(), ec);
  fs::create_directories(folder(), ec);
  EngineConfig cfg;
  cfg.dir = folder();
  cfg.net = std::make_shared<Port>();
  static const auto key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  cfg.device_key = key;
  cfg.is_contact = [](std::uint32_t id) { return id == k_senders[0]; };
  auto e = engine::open(std::move(cfg));
  auto held = e->lock();
  store::direct_chat(held->store.chats, k_senders[0], false, 0);
  store::append_own(held->store.chats, store::direct_id(k_senders[0]), own_message(1));
  Chat g;
  g.id = "g:" + id_of(2);
  g.title = "группа";
  g.members = {k_own, k_senders[0], k_senders[1], k_senders[2]};
  g.owner = k_own;
  g.version = 1;
  g.messages.push_back(own_message(3));
  held->store.chats.push_back(std::move(g));
  return e;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto e = start();
  std::vector<ReceiptDue> receipts;
  std::vector<MessageNotice> notices;
  std::size_t at = 0;
  while (size - at >= 3) {
    const std::uint8_t head = data[at];
    const std::size_t len = std::min<std::size_t>((data[at + 1] << 8) | data[at + 2], size - at - 3);
    const sign::ByteView bytes(data + at + 3, len);
    at += 3 + len;
    auto plain = proto::decode<proto::MailPlain>(bytes);
    if (!plain || plain->body_case() == proto::MailPlain::BODY_NOT_SET) continue;
    // What opening checks before a payload is applied.
    if (plain->msg_id().size() != 16) continue;
    if (!plain->group_id().empty() && plain->group_id().size() != 16) continue;
    engine::ItemContext ctx;
    ctx.from = k_senders[(head & 0x7F) % 3];
    ctx.msg_id = plain->msg_id();
    ctx.group_id = plain->group_id();
    ctx.at_ms = std::min<std::uint64_t>(plain->sent_at_ms(), 1'800'000'060'000);
    ctx.chat_id = ctx.group_id.empty() ? store::direct_id(ctx.from) : "g:" + engine::hex(ctx.group_id);
    ctx.message_id = engine::hex(ctx.msg_id);
    ctx.open = (head & 0x80) != 0;
    engine::apply_payload(*e, ctx, *plain, receipts, notices);
  }
  const Store s = engine::snapshot(*e);
  auto back = store::from_json(store::to_json(s));
  check(back && *back == s);
  std::set<std::string> chats;
  for (const auto& n : notices) check(chats.insert(n.chat_id).second);
  // As the writer does, on this thread.
  check(engine::write_store(*e));
  const auto referenced = engine::voice_files_of(engine::snapshot(*e));
  std::uint64_t on_disk = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder() / "voice", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".opus")) check(referenced.contains(name));
    on_disk += entry.file_size(ec);
  }
  auto turn = e->voice_turn();
  check(e->voice_files.total == on_disk);
  return 0;
}
