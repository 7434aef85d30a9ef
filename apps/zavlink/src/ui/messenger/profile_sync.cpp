// The own profile on screen: fetched from the server when the engine starts,
// after every change of the server connection and every ten minutes, with
// the known people's cards in the same cycle; and the own name, letter,
// colour and photo in the navigation and on the profile page.
#include <asio/experimental/awaitable_operators.hpp>

#include "ui/messenger/messages_ui.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/profile_net.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;
namespace profiles = zavc::messenger::profiles;

namespace {

constexpr std::uint64_t k_known_card_age_ms = 600'000;
// The own photo's key in the avatar cache: no device has ID 0.
constexpr std::uint32_t k_own_key = 0;

bool connected(const zavc::messenger::NetPort& net) { return net.server_session() != nullptr; }

// One cycle: the own profile, then the known people's cards. Failures are
// left for the next cycle.
core::Task<void> sync_once(zavc::messenger::EnginePtr e, std::shared_ptr<profiles::ProfileCache> cache,
                           std::shared_ptr<profiles::InFlight> in_flight, std::shared_ptr<SharedBook> book) {
  const auto& net = *e->cfg.net;
  const auto own = net.my_id();
  const auto session = net.server_session();
  if (!own || !session || !session->has_feature("profile/1")) co_return;
  auto got = co_await zavc::messenger::social::profile_get(net, *own);
  if (got && *got) {
    auto job = [cache, p = std::move(**got)] { return profiles::take_own_profile(*cache, p); };
    co_await core::spawn_blocking(job);
  } else if (!got) {
    ZLOG_DEBUG("zavc_app::messenger::profiles", "свой профиль не получен", log::kv("error", got.error().full()));
  }
  auto people = people_to_name(book->get(), engine::snapshot(*e).chats, own);
  profiles::RefreshDeps deps{net, *cache, *in_flight, e->clock()};
  co_await profiles::refresh_cards(k_known_card_age_ms, deps, std::move(people));
}

core::Task<void> profile_sync_task(zavc::messenger::EnginePtr e, std::shared_ptr<profiles::ProfileCache> cache,
                                   std::shared_ptr<profiles::InFlight> in_flight, std::shared_ptr<SharedBook> book,
                                   std::chrono::milliseconds period, std::function<void()> refresh) {
  auto signal = e->cfg.net->session_signal();
  auto rx = signal ? std::optional(signal->subscribe()) : std::nullopt;
  for (;;) {
    co_await sync_once(e, cache, in_flight, book);
    // The chat list and the own card take what came, and the profile page
    // whether it can save.
    refresh();
    // The signal also rings for mail: only a connection that came or went,
    // or the period's end, starts the next cycle.
    const bool was_connected = connected(*e->cfg.net);
    const auto until = e->clock().now() + period;
    while (e->clock().now() < until) {
      if (!rx) {
        co_await e->clock().sleep_until(until);
        break;
      }
      using namespace asio::experimental::awaitable_operators;
      auto woke = co_await (rx->changed() || e->clock().sleep_until(until));
      if (woke.index() == 1) break;
      // A closed signal answers at once: the timer alone from then on.
      if (!std::get<0>(woke)) rx.reset();
      if (connected(*e->cfg.net) != was_connected) break;
    }
  }
}

}  // namespace

void MessagesController::start_profile_sync() {
  if (profile_sync_started_ || deps_.profile_sync_period.count() <= 0 || !engine_ || !link_.profiles || !deps_.executor)
    return;
  profile_sync_started_ = true;
  spawn(engine_->cfg.runtime ? engine_->cfg.runtime : deps_.executor,
        profile_sync_task(engine_, link_.profiles, cards_in_flight_, shared_book_, deps_.profile_sync_period,
                          change_hook()));
}

void MessagesController::write_own_card(MainWindow& w, std::optional<std::uint32_t> own) {
  const profiles::Mine mine = link_.profiles ? profiles::mine(*link_.profiles) : profiles::Mine{};
  const std::string name = !mine.name.empty() ? mine.name : !mine.nick.empty() ? "@" + mine.nick : std::string();
  w.set_profile_name(QString::fromStdString(name));
  w.set_profile_initial(name.empty() ? QStringLiteral("?") : QString::fromStdString(initials(name)));
  w.set_profile_color_index(name.empty() ? 2 : own ? avatar_hue(*own) : 0);
  w.set_profile_flag(mine.staff);
  const QImage photo = own_avatar(mine);
  w.set_profile_photo(photo);
  w.set_profile_has_photo(!photo.isNull());
  w.profile()->set_profile_edit_enabled(engine_ && connected(*engine_->cfg.net));
}

QImage MessagesController::own_avatar(const profiles::Mine& mine) {
  if (own_photo_.kind == OwnPhoto::Removed) return {};
  if (own_photo_.kind == OwnPhoto::Picked) return own_photo_.picked;
  if (mine.avatar.empty() || !link_.profiles || !deps_.executor) return {};
  // The own file is ours: written from the server's answer or from the save.
  return cached_picture(k_own_key, profiles::avatar_path(link_.profiles->folder(), std::nullopt), mine.avatar, false);
}

void MessagesController::set_own_photo(OwnPhoto photo) {
  own_photo_ = std::move(photo);
  refresh_chats();
}

void MessagesController::own_photo_saved(const std::string& avatar_hex) {
  if (own_photo_.kind == OwnPhoto::Picked && !avatar_hex.empty() && link_.profiles) {
    const auto path = profiles::avatar_path(link_.profiles->folder(), std::nullopt);
    avatars_.put(k_own_key, path.string() + "#" + avatar_hex, own_photo_.picked);
  }
  own_photo_ = {};
  refresh_chats();
}

}  // namespace zavc::ui::messenger_ui
