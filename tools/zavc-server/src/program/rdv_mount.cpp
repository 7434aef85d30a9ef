#include "rdv_mount.hpp"

#include <charconv>
#include <memory>

#include "account_api.hpp"
#include "db/sqlite_db.hpp"
#include "profile/profile_service.hpp"
#include "mail/mail_service.hpp"
#include "zavc/core/log.hpp"

namespace zavc::server {

namespace {

template <class T>
std::optional<T> number(std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The account API's view of the IDs this registry issued: the registered
// key and the presence the rendezvous sees now.
class RegistryDevices final : public DeviceDirectory {
 public:
  explicit RegistryDevices(std::shared_ptr<rdv::RdvService> service) : service_(std::move(service)) {}
  std::optional<sign::Key32> key_for(sign::DeviceId id) const override {
    auto d = service_->device(id.value());
    if (!d) return std::nullopt;
    return d->key;
  }
  DevicePresence presence(sign::DeviceId id) const override {
    auto d = service_->device(id.value());
    if (!d) return {};
    DevicePresence p;
    p.platform = d->platform;
    p.online = d->online;
    if (d->last_seen_unix > 0) p.last_seen_day = static_cast<std::int64_t>(d->last_seen_unix / 86400);
    return p;
  }

 private:
  std::shared_ptr<rdv::RdvService> service_;
};

}  // namespace

Result<rdv::Faults> parse_rdv_faults(const std::vector<std::string>& rules) {
  rdv::Faults f;
  for (const std::string& rule : rules) {
    std::string_view r = rule;
    if (r.starts_with("refuse=")) {
      std::string_view v = r.substr(7);
      std::string_view retry;
      if (auto slash = v.find('/'); slash != std::string_view::npos) {
        retry = v.substr(slash + 1);
        v = v.substr(0, slash);
      }
      auto code = number<std::int32_t>(v);
      auto after = retry.empty() ? std::optional<std::uint32_t>(0) : number<std::uint32_t>(retry);
      if (!code || !after) return fail(Error("неверное правило rdv: " + rule));
      f.refuse_code = *code;
      f.refuse_retry_after_ms = *after;
    } else if (r.starts_with("delay=")) {
      auto ms = number<std::uint32_t>(r.substr(6));
      if (!ms) return fail(Error("неверное правило rdv: " + rule));
      f.reply_delay = std::chrono::milliseconds(*ms);
    } else if (r == "hello-error") {
      f.error_to_hello = true;
    } else if (r == "bad-binding-signature") {
      f.bad_binding_signature = true;
    } else if (r == "binding-other-key") {
      f.binding_other_key = true;
    } else if (r == "binding-bad-id") {
      f.binding_bad_id = true;
    } else if (r == "drop-replies") {
      f.drop_replies = true;
    } else if (r == "unknown-id") {
      f.unknown_id_replies = true;
    } else if (r == "oversized-frame") {
      f.oversized_frame = true;
    } else if (r == "junk-pushes") {
      f.junk_pushes = true;
    } else if (r == "close-after-register") {
      f.close_after_register = true;
    } else if (r == "hidden-long-ago") {
      f.hidden_long_ago = true;
    } else {
      return fail(Error("неизвестное правило rdv: " + rule));
    }
  }
  return f;
}

AlpnFactory rdv_factory() {
  return [](const ServiceContext& ctx) -> Result<AlpnHandler> {
    ZAVC_ASSIGN_OR_RETURN(p2p::SecretKey key, load_or_make_key(ctx.options->key_file));
    rdv::Config config;
    config.server_seed = key.seed;
    config.db_path = ctx.options->database;
    for (const std::string& name : ctx.options->without) {
      if (std::erase(config.features, name) == 0) return fail("неизвестная функция rdv: " + name);
    }
    // One connection for the registry and the profiles: a ":memory:"
    // database is then one database, and their writes never lock each other out.
    ZAVC_ASSIGN_OR_RETURN(auto db, db::open_database(ctx.options->database));
    ZAVC_ASSIGN_OR_RETURN(auto profile_store, profile::ProfileStore::open(db));
    ZAVC_ASSIGN_OR_RETURN(auto profiles, profile::ProfileService::open(std::move(profile_store), ctx.clock));
    config.profiles = [profiles](std::uint32_t self_id, const proto::RdvClientMsg& req, const rdv::KeyOf& key_of,
                                 proto::RdvServerMsg& reply) { reply = profiles->answer(self_id, req, key_of); };
    // The hook, kept by the service, keeps the connection open as long as the service.
    ZAVC_ASSIGN_OR_RETURN(auto service, rdv::RdvService::open(std::move(config), db.get()));
    if (ctx.share_devices) ctx.share_devices(std::make_shared<RegistryDevices>(service));
    FaultBoard* board = ctx.faults;
    auto seen = std::make_shared<std::atomic<std::uint64_t>>(~std::uint64_t{0});
    if (board) {
      // Mail rules ("mail:<rule>") take effect at the next mail request.
      auto mail_seen = std::make_shared<std::atomic<std::uint64_t>>(~std::uint64_t{0});
      service->mail().set_fault_source([board, mail_seen]() -> std::optional<mail::Faults> {
        const auto version = board->version();
        if (mail_seen->exchange(version) == version) return std::nullopt;
        auto faults = mail::parse_faults(board->rules("mail"));
        if (!faults) {
          ZLOG_WARN("zavc_server::mail", "правила сбоев почты не приняты", log::kv("error", faults.error().full()));
          return std::nullopt;
        }
        return *faults;
      });
    }
    return AlpnHandler([service, board, seen](p2p::Connection conn) -> core::Task<void> {
      // Rules given since the last connection take effect for new ones.
      if (board && seen->exchange(board->version()) != board->version()) {
        if (auto faults = parse_rdv_faults(board->rules("rdv"))) service->set_faults(*faults);
      }
      return service->handle(std::move(conn));
    });
  };
}

}  // namespace zavc::server
