#include "ui/contacts/contacts_area.hpp"

#include <QImage>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "area/services.hpp"
#include "model/address_book.hpp"
#include "model/presence_feed.hpp"
#include "model/trusted_devices.hpp"
#include "ui/contacts/contacts_binding.hpp"
#include "ui/contacts/history_binding.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/messenger/avatar.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/net/client.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::contacts {

namespace profiles = messenger::profiles;
namespace fs = std::filesystem;

namespace {

// Pictures are 128 × 128; anything far larger is no avatar.
constexpr std::uint64_t k_picture_pixels = 1024 * 1024;

std::uint64_t wall_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() > 0 ? static_cast<std::uint64_t>(s.count()) : 0;
}

QImage picture_image(std::string_view bytes) {
  auto picture =
      profiles::decode_picture({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, k_picture_pixels);
  if (!picture) return {};
  QImage image(static_cast<int>(picture->width), static_cast<int>(picture->height), QImage::Format_RGBA8888);
  for (std::uint32_t y = 0; y < picture->height; ++y)
    std::memcpy(image.scanLine(static_cast<int>(y)), picture->rgba.data() + std::size_t{y} * picture->width * 4,
                std::size_t{picture->width} * 4);
  return image;
}

// The picture in avatars/ when its bytes are the ones the hash names (a
// picture being replaced is not shown under the new hash).
QImage saved_picture(const fs::path& folder, std::uint32_t id, std::string_view sha256_hex) {
  if (sha256_hex.empty()) return {};
  auto bytes = core::read_file(profiles::avatar_path(folder, id));
  if (!bytes || hex::encode(sign::crypto::sha256(*bytes)) != sha256_hex) return {};
  return picture_image(*bytes);
}

core::Task<void> lookup_task(std::shared_ptr<net::NetNode> node, std::string query, Directory::LookupDone done) {
  auto port = messenger::net_port(*node);
  auto found = co_await messenger::social::send_request(*port, query);
  if (!found) {
    done(std::unexpected(found.error()));
    co_return;
  }
  std::vector<FoundProfile> out;
  for (const auto& p : *found) {
    out.push_back(FoundProfile{p.device_id(), p.nick(), p.name()});
  }
  done(std::move(out));
}

// The started node's search and presence; the lookups are the area's tasks.
class NodeDirectory final : public Directory {
 public:
  NodeDirectory(std::shared_ptr<area::NodeSlot> node, core::Executor ex, std::shared_ptr<core::TaskGroup> tasks)
      : node_(std::move(node)), ex_(std::move(ex)), tasks_(std::move(tasks)) {}
  bool network_up() const override { return node_->get() != nullptr; }
  void lookup(std::string query, LookupDone done) override {
    auto n = node_->get();
    if (!n) {
      done(std::unexpected(Error("сеть ещё запускается")));
      return;
    }
    if (!tasks_->spawn(ex_, lookup_task(std::move(n), std::move(query), done)))
      done(std::unexpected(Error("программа закрывается")));
  }
  PeerLive live(std::uint32_t id) const override {
    auto n = node_->get();
    if (!n) return {};
    const auto seen = messenger::time_text::last_seen(n->client->presence_of(id), wall_seconds() * 1000);
    return {seen.text, seen.online};
  }

 private:
  std::shared_ptr<area::NodeSlot> node_;
  core::Executor ex_;
  std::shared_ptr<core::TaskGroup> tasks_;
};

// When a file was last written, to skip reading what did not change.
struct Stamp {
  fs::file_time_type time{};
  std::uintmax_t size = 0;
  bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stamp_of(const fs::path& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return Stamp{time, size};
}

}  // namespace

// The loader's memory between its jobs; a job holds the lock throughout.
struct ContactsArea::ProfileLoad {
  std::mutex mutex;
  std::atomic<bool> queued{false};
  bool loaded = false;
  std::optional<Stamp> cards_stamp;
  std::uint64_t book_version = 0;
  bool book_loaded = false;
  // Decoded pictures by device, with the hash they were decoded for.
  std::map<std::uint32_t, std::pair<std::string, QImage>> pictures;
};

ContactsArea::ContactsArea() = default;

ContactsArea::~ContactsArea() = default;

Result<void> ContactsArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  if (!context.book) return fail(Error("адресной книги нет"));
  executor_ = context.executor;
  data_dir_ = context.data_dir;
  book_ = context.book;
  profile_load_ = std::make_shared<ProfileLoad>();
  ContactsDeps deps;
  deps.book = context.book;
  deps.card = context.requests.connect_card;
  deps.trusted = context.trusted;
  auto tasks = context.tasks ? context.tasks : std::make_shared<core::TaskGroup>();
  deps.directory = std::make_shared<NodeDirectory>(context.node, context.executor, tasks);
  deps.services = context.services;
  contacts_ = ContactsBinding::attach(context.main_window, std::move(deps));

  HistoryDeps history;
  history.data_dir = context.data_dir;
  history.book = context.book;
  history.trusted = context.trusted;
  history.services = context.services;
  history.history = context.history;
  history.host_updates = context.host_updates;
  history_ = HistoryBinding::attach(context.main_window, std::move(history));

  window_ = context.main_window.get();

  // A contact added or removed, here or by a synchronisation, changes the
  // history's in-contacts marks and the devices whose cards the page shows.
  receiver_ = std::make_unique<QObject>();
  QObject::connect(context.book.get(), &model::AddressBook::changed, receiver_.get(), [this] {
    refresh_history();
    load_profiles();
  });
  if (context.trusted)
    QObject::connect(context.trusted.get(), &model::TrustedDevices::changed, receiver_.get(),
                     [this] { refresh_contacts(); });
  if (context.presence)
    QObject::connect(context.presence.get(), &model::PresenceFeed::changed, receiver_.get(),
                     [this] { refresh_presence(); });

  // The messenger saves its cards into the data folder; the cards here
  // follow when profiles.json or the book is replaced.
  folder_watch_ = std::make_unique<QFileSystemWatcher>();
  folder_watch_->addPath(QString::fromStdString(context.data_dir.string()));
  QObject::connect(folder_watch_.get(), &QFileSystemWatcher::directoryChanged, [this] { load_profiles(); });
  QObject::connect(context.main_window.get(), &MainWindow::page_selected, folder_watch_.get(),
                   [this](states::Page page) {
                     if (page == states::Page::Contacts) load_profiles();
                   });
  load_profiles();
  return {};
}

void ContactsArea::load_profiles() {
  if (!profile_load_ || profile_load_->queued.exchange(true)) return;  // the queued job sees this change too
  std::weak_ptr<ContactsBinding> weak = contacts_;
  auto job = [load = profile_load_, dir = data_dir_, weak, book = book_] {
    std::lock_guard lock(load->mutex);
    load->queued.store(false);
    const auto cards_stamp = stamp_of(dir / "profiles.json");
    const auto snapshot = book->snapshot();
    if (load->loaded && cards_stamp == load->cards_stamp && snapshot->version == load->book_version &&
        snapshot->loaded == load->book_loaded)
      return;
    load->loaded = true;
    load->cards_stamp = cards_stamp;
    load->book_version = snapshot->version;
    load->book_loaded = snapshot->loaded;
    const profiles::Cards cards = profiles::read_cards(dir);
    std::map<std::uint32_t, ProfileView> views;
    std::set<std::uint32_t> book_ids;
    for (const auto& item : snapshot->book.items) {
      const auto id = sign::device_id::parse(messenger::lists::normalize_target(item.target));
      if (!id) continue;
      book_ids.insert(id->value());
      const auto card = cards.find(id->value());
      if (card == cards.end()) continue;
      ProfileView view{card->second.nick, {}, card->second.name};
      auto& [hash, image] = load->pictures[id->value()];
      if (hash != card->second.avatar || (image.isNull() && !hash.empty())) {
        hash = card->second.avatar;
        image = saved_picture(dir, id->value(), hash);
      }
      view.photo = image;
      views.emplace(id->value(), std::move(view));
    }
    std::erase_if(load->pictures, [&](const auto& p) { return !book_ids.contains(p.first); });
    ui::post([weak, views = std::move(views)]() mutable {
      if (auto self = weak.lock()) self->set_profiles(std::move(views));
    });
  };
  (void)core::blocking_pool_of(executor_).submit(std::move(job));
}

void ContactsArea::shutdown() {
  receiver_.reset();
  folder_watch_.reset();
  contacts_.reset();
  history_.reset();
}

void ContactsArea::refresh_history() {
  if (history_) history_->refresh();
}

void ContactsArea::refresh_contacts() {
  if (contacts_) contacts_->refresh_contacts();
}

void ContactsArea::refresh_presence() {
  if (window_ && window_->current_page() == states::Page::Contacts) refresh_contacts();
}

}  // namespace zavc::ui::contacts
