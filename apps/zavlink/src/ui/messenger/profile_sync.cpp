// The own profile on screen: fetched from the server when the engine starts,
// after every change of the server connection and every ten minutes, with
// the known people's cards in the same cycle; and the own name, letter,
// colour and photo in the navigation and on the profile page.
#include <asio/experimental/awaitable_operators.hpp>

#include "ui/messenger/messages_ui.hpp"
#include "ui/messenger/people_cards.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/profile_net.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;
namespace profiles = zavc::messenger::profiles;

namespace {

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

void PeopleCards::start_sync() {
  const auto& e = core_.engine();
  if (sync_started_ || core_.deps.profile_sync_period.count() <= 0 || !e || !core_.link.profiles ||
      !core_.deps.executor)
    return;
  sync_started_ = true;
  core_.spawn(e->cfg.runtime ? e->cfg.runtime : core_.deps.executor,
              profile_sync_task(e, core_.link.profiles, in_flight_, core_.shared_book, core_.deps.profile_sync_period,
                                page_.change_hook()));
}

void PeopleCards::write_own_card(MainWindow& w, std::optional<std::uint32_t> own) {
  const profiles::Mine mine = core_.link.profiles ? profiles::mine(*core_.link.profiles) : profiles::Mine{};
  const OwnCardText text = own_card_text(mine.name, mine.nick, own);
  w.set_profile_name(QString::fromStdString(text.name));
  w.set_profile_initial(QString::fromStdString(text.initial));
  w.set_profile_color_index(text.color_index);
  w.set_profile_flag(mine.staff);
  const QImage photo = own_avatar(mine);
  w.set_profile_photo(photo);
  w.set_profile_has_photo(!photo.isNull());
  w.profile()->set_profile_edit_enabled(core_.engine() && connected(*core_.engine()->cfg.net));
}

QImage PeopleCards::own_avatar(const profiles::Mine& mine) {
  if (own_photo_.kind == OwnPhoto::Removed) return {};
  if (own_photo_.kind == OwnPhoto::Picked) return own_photo_.picked;
  if (mine.avatar.empty() || !core_.link.profiles || !core_.deps.executor) return {};
  // The own file is ours: written from the server's answer or from the save.
  return cached_picture(k_own_key, profiles::avatar_path(core_.link.profiles->folder(), std::nullopt), mine.avatar,
                        false);
}

void PeopleCards::set_own_photo(OwnPhoto photo) {
  own_photo_ = std::move(photo);
  page_.refresh_chats();
}

void PeopleCards::own_photo_saved(const std::string& avatar_hex) {
  if (own_photo_.kind == OwnPhoto::Picked && !avatar_hex.empty() && core_.link.profiles) {
    const auto path = profiles::avatar_path(core_.link.profiles->folder(), std::nullopt);
    avatars_.put(k_own_key, path.string() + "#" + avatar_hex, own_photo_.picked);
  }
  own_photo_ = {};
  page_.refresh_chats();
}

}  // namespace zavc::ui::messenger_ui
