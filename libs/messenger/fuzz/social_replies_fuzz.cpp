// What the server answers to the client's presence and profile requests:
// records of one kind byte (a presence list, a pushed state, the replies a
// card fetch pass gets in turn, the own profile), two length bytes and an
// encoded message. Only watched devices keep a presence state, cards are
// kept only for the IDs asked for, and the cache's folder holds nothing but
// its file and the pictures of those IDs and of the own profile.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "zavc/messenger/profile_net.hpp"
#include "zavc/net/client_state.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/fuzz/scratch.hpp"
#include "zavc/proto/codec.hpp"

using namespace zavc;
namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr std::uint32_t k_watched[] = {10, 20, 30};
constexpr std::uint32_t k_asked[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Hands out the scripted replies in turn; past them the link is lost.
class Replies final : public messenger::ServerSession {
 public:
  explicit Replies(std::deque<proto::RdvServerMsg>& replies) : replies_(replies) {}
  bool has_feature(std::string_view) const override { return true; }
  core::Task<Result<proto::RdvServerMsg>> exchange(proto::RdvClientMsg) override {
    if (replies_.empty()) co_return std::unexpected(messenger::server_unavailable("связь с сервером потеряна"));
    auto r = std::move(replies_.front());
    replies_.pop_front();
    co_return r;
  }

 private:
  std::deque<proto::RdvServerMsg>& replies_;
};

struct Port final : messenger::NetPort {
  std::shared_ptr<messenger::ServerSession> session;
  std::optional<std::uint32_t> my_id() const override { return 1; }
  std::shared_ptr<messenger::ServerSession> server_session() const override { return session; }
  std::optional<sign::Key32> pin_get(std::uint32_t) override { return std::nullopt; }
  messenger::PinAnswer pin_check_and_pin(std::uint32_t, const sign::Key32& k) override {
    return {messenger::PinOutcome::Pinned, k};
  }
  std::shared_ptr<core::Watch<std::uint64_t>> session_signal() override { return nullptr; }
};

const fs::path& folder() {
  static const fs::path dir = zavc::fuzz::scratch_folder("social");
  return dir;
}

// What a record carries, by its kind byte.
enum class Record : std::uint8_t { PresenceList, PresenceInfo, Reply, Profile };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static core::Runtime rt(1);
  static auto key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  auto client = std::make_shared<net::NetClient>(rt.executor(), key, p2p::Endpoint{}, nullptr, core::system_clock());
  {
    std::lock_guard lock(client->presence_mutex);
    client->presence_watch.assign(std::begin(k_watched), std::end(k_watched));
  }
  std::deque<proto::RdvServerMsg> replies;
  std::vector<proto::Profile> own;
  for (std::size_t at = 0; at + 3 <= size;) {
    const auto record = static_cast<Record>(data[at] % 4);
    const std::size_t len = std::min<std::size_t>(data[at + 1] << 8 | data[at + 2], size - at - 3);
    const auto body = std::span(data + at + 3, len);
    at += 3 + len;
    if (record == Record::PresenceList) {
      if (auto m = proto::decode<proto::PresenceList>(body)) net::presence::apply_list(*client, *m);
    } else if (record == Record::PresenceInfo) {
      if (auto m = proto::decode<proto::PresenceInfo>(body)) net::presence::apply_notify(*client, *m);
    } else if (record == Record::Reply) {
      if (auto m = proto::decode<proto::RdvServerMsg>(body)) replies.push_back(std::move(*m));
    } else if (auto m = proto::decode<proto::Profile>(body)) {
      own.push_back(std::move(*m));
    }
  }
  {
    std::lock_guard lock(client->presence_mutex);
    for (const auto& [id, info] : client->presence_cache) {
      check(std::find(std::begin(k_watched), std::end(k_watched), id) != std::end(k_watched));
    }
  }

  std::error_code ec;
  fs::remove_all(folder(), ec);
  auto cache = messenger::profiles::load(folder(), [] {});
  check(cache != nullptr);
  Port port;
  port.session = std::make_shared<Replies>(replies);
  messenger::profiles::InFlight in_flight;
  core::ManualClock clock;
  core::block_on(rt.executor(), messenger::profiles::refresh_cards(
                                    0, {port, *cache, in_flight, clock},
                                    std::vector<std::uint32_t>(std::begin(k_asked), std::end(k_asked))));
  for (const auto& p : own) (void)messenger::profiles::take_own_profile(*cache, p);
  check(in_flight.empty());
  std::set<std::string> allowed{"profiles.json", "avatars", "avatars/me.jpg"};
  cache->with_cards([&](const messenger::profiles::Cards& cards) {
    for (const auto& [id, card] : cards) {
      check(std::find(std::begin(k_asked), std::end(k_asked), id) != std::end(k_asked));
      allowed.insert("avatars/" + std::to_string(id) + ".jpg");
    }
  });
  for (auto it = fs::recursive_directory_iterator(folder(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    check(!it->is_symlink());
    check(allowed.contains(it->path().lexically_relative(folder()).string()));
  }
  return 0;
}
