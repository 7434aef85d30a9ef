/*
 * Turns device IDs into names, profile cards and avatar images for the messenger page, and decides
 * whose cards to ask for again. An avatar request is answered from memory, or starts a read on the
 * pool and returns a null image; picture_read then stores the result and refreshes the views,
 * which ask again and now find it. Card requests go through fetch, which hands a coroutine shared
 * ownership of what it uses. The page is held weakly in these coroutines, so it may go away while
 * one runs.
 */
#include "ui/messenger/people_cards.hpp"

#include <algorithm>

#include "ui/messenger/messages_ui.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;
namespace profiles = zavc::messenger::profiles;

std::string PeopleCards::name_of(std::uint32_t id) const { return display_name(id, core_.own_id()); }

std::string PeopleCards::display_name(std::uint32_t id, std::optional<std::uint32_t> own) const {
  return person_name(id, own, core_.book, [this](std::uint32_t who) { return card(who); });
}

std::optional<profiles::Card> PeopleCards::card(std::uint32_t id) const {
  if (!core_.link.profiles) return std::nullopt;
  return profiles::card(*core_.link.profiles, id);
}

QImage PeopleCards::avatar(std::uint32_t id) {
  const auto c = card(id);
  // An empty avatar hash means the card has no picture, and without an executor there is no pool
  // to read one on.
  if (!c || c->avatar.empty() || !core_.deps.executor) return {};
  return cached_picture(id, profiles::avatar_path(core_.link.profiles->folder(), id), c->avatar, true);
}

QImage PeopleCards::cached_picture(std::uint32_t key, std::filesystem::path path, std::string hash, bool check_hash) {
  // The hash is part of the source, so a changed picture misses the cache although its path is the
  // same: path p gives "p#h1" first and "p#h2" after the change.
  std::string source = path.string() + "#" + hash;
  if (auto hit = avatars_.get(key, source)) return *hit;
  // A new key starts with an empty string, which can't equal a source, since a source contains at
  // least "#". Repeated calls for one source while it is being read start no second read.
  auto& loading = avatar_loading_[key];
  if (loading == source) return {};
  loading = source;
  // Read and decoded on the pool; the refresh after it shows the picture.
  core_.spawn([](std::filesystem::path file, std::string hash, bool check_hash, std::string src, std::uint32_t who,
                 std::weak_ptr<MessagesController> weak) -> core::Task<void> {
    auto job = [file, hash, check_hash]() -> std::optional<QImage> {
      if (check_hash) return decode_avatar_file(file, hash);
      QImage image = decode_avatar_file(file);
      return image.isNull() ? std::nullopt : std::optional(std::move(image));
    };
    std::optional<QImage> image = co_await core::spawn_blocking(job);
    ui::post([weak, src = std::move(src), who, image = std::move(image)]() mutable {
      if (auto c = weak.lock()) c->cards().picture_read(who, std::move(src), std::move(image));
    });
  }(std::move(path), std::move(hash), check_hash, std::move(source), key, page_.weak_from_this()));
  return {};
}

void PeopleCards::picture_read(std::uint32_t key, std::string source, std::optional<QImage> image) {
  // Cleared before the check for an image, so that a failed read doesn't block later attempts for
  // this key.
  avatar_loading_.erase(key);
  // Not that picture yet: the refresh after its download asks again.
  if (!image) return;
  avatars_.put(key, std::move(source), std::move(*image));
  page_.refresh_chats();
  page_.search().refresh_rows();
}

void PeopleCards::fetch(std::vector<std::uint32_t> ids, std::uint64_t max_age_ms, bool then_rows) {
  const auto& e = core_.engine();
  if (!e || !core_.link.profiles || !core_.deps.executor || ids.empty()) return;
  // An empty weak pointer counts as expired, so the one check after the fetch covers both a caller
  // who wants no rows and a page that is gone.
  std::weak_ptr<MessagesController> weak = then_rows ? page_.weak_from_this() : std::weak_ptr<MessagesController>();
  core_.spawn([](zavc::messenger::EnginePtr e, std::shared_ptr<profiles::ProfileCache> cache,
                 std::shared_ptr<profiles::InFlight> in_flight, std::vector<std::uint32_t> ids,
                 std::uint64_t max_age_ms, std::weak_ptr<MessagesController> weak) -> core::Task<void> {
    // The objects dereferenced here stay alive across the await because their shared pointers are
    // parameters, kept in the coroutine's frame.
    profiles::RefreshDeps deps{*e->cfg.net, *cache, *in_flight, e->clock()};
    co_await profiles::refresh_cards(max_age_ms, deps, std::move(ids));
    // Pictures that came meanwhile show on the found rows.
    if (!weak.expired()) {
      ui::post([weak] {
        if (auto c = weak.lock()) c->search().refresh_rows();
      });
    }
  }(e, core_.link.profiles, in_flight_, std::move(ids), max_age_ms, std::move(weak)));
}

void PeopleCards::refresh_known(const std::vector<std::uint32_t>& apart) {
  const auto& e = core_.engine();
  if (!e) return;
  auto ids = people_to_name(core_.book, engine::snapshot(*e).chats, e->cfg.net->my_id());
  // With ids 3, 5, 8 and apart holding 5, the pass asks for 3 and 8.
  std::erase_if(ids, [&](std::uint32_t id) { return std::find(apart.begin(), apart.end(), id) != apart.end(); });
  fetch(std::move(ids), k_known_card_age_ms);
}

void PeopleCards::chat_opened(const std::string& chat_id) {
  const auto& e = core_.engine();
  if (!e) return;
  std::vector<std::uint32_t> new_people;
  const auto snap = engine::snapshot(*e);
  if (const auto* chat = zavc::messenger::store::find_chat(snap.chats, chat_id)) {
    const auto own = core_.own_id();
    for (std::uint32_t id : chat_people(*chat))
      if (id != own && !card(id)) new_people.push_back(id);
  }
  // Apart: in the known people's pass these IDs would be held until every
  // card and picture of that pass had come, and the pause's own ask for
  // them would find them taken.
  fetch(new_people, k_open_chat_card_age_ms);
  refresh_known(new_people);
}

void PeopleCards::refresh_open_chat(std::uint64_t max_age_ms) {
  auto w = core_.window.upgrade();
  // Without an engine, on another page or in an unfocused window nothing is asked for.
  if (!core_.engine() || !w || w->current_page() != Page::Messenger || !core_.focused()) return;
  const auto open = core_.open_chat_id();
  if (!open) return;
  const auto snap = engine::snapshot(*core_.engine());
  if (const auto* chat = zavc::messenger::store::find_chat(snap.chats, *open)) fetch(chat_people(*chat), max_age_ms);
}

}  // namespace zavc::ui::messenger_ui
