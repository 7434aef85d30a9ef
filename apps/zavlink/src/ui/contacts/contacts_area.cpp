#include "ui/contacts/contacts_area.hpp"

#include <chrono>

#include "ui/contacts/contacts_binding.hpp"
#include "ui/contacts/history_binding.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/net/client.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::contacts {

namespace {

std::uint64_t wall_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() > 0 ? static_cast<std::uint64_t>(s.count()) : 0;
}

core::Task<void> lookup_task(std::shared_ptr<net::NetNode> node, std::string query, ContactsDeps::LookupDone done) {
  auto port = messenger::net_port(*node);
  auto found = co_await messenger::social::send_request(*port, query);
  if (!found) {
    done(std::unexpected(found.error()));
    co_return;
  }
  std::vector<FoundProfile> out;
  for (const auto& p : *found) out.push_back(FoundProfile{p.device_id(), p.nick(), p.name(), p.bio(), p.staff()});
  done(std::move(out));
}

}  // namespace

ContactsArea::ContactsArea(TrustedSource trusted, std::function<void()> book_changed)
    : trusted_(std::move(trusted)), book_changed_(std::move(book_changed)) {}

ContactsArea::~ContactsArea() = default;

Result<void> ContactsArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  ContactsDeps deps;
  deps.data_dir = context.data_dir;
  deps.network_up = [node = context.node] { return node->get() != nullptr; };
  deps.lookup = [node = context.node, ex = context.executor](std::string query, ContactsDeps::LookupDone done) {
    auto n = node->get();
    if (!n) {
      done(std::unexpected(Error("сеть ещё запускается")));
      return;
    }
    core::spawn(ex, lookup_task(std::move(n), std::move(query), std::move(done)));
  };
  deps.trusted = trusted_;
  deps.live = [node = context.node](std::uint32_t id) -> PeerLive {
    auto n = node->get();
    if (!n) return {};
    const auto seen = messenger::time_text::last_seen(n->client->presence_of(id), wall_seconds() * 1000);
    return {seen.text, seen.online};
  };
  deps.now_s = wall_seconds;
  // A contact added or removed changes the history's in-contacts marks.
  deps.book_changed = [this] {
    refresh_history();
    if (book_changed_) book_changed_();
  };
  contacts_ = ContactsBinding::attach(context.main_window, std::move(deps));

  HistoryDeps history;
  history.data_dir = context.data_dir;
  history.trusted = trusted_;
  history.now_s = wall_seconds;
  history.background = [ex = context.executor](std::function<void()> job) {
    (void)core::blocking_pool_of(ex).submit(std::move(job));
  };
  history_ = HistoryBinding::attach(context.main_window, std::move(history));

  // Presence changes without a word to this page: the shown page reads it again now and then.
  presence_timer_ = std::make_unique<QTimer>();
  QObject::connect(presence_timer_.get(), &QTimer::timeout, [this, window = context.main_window.get()] {
    if (window->current_page() == states::Page::Contacts) refresh_contacts();
  });
  presence_timer_->start(k_presence_period);
  return {};
}

void ContactsArea::shutdown() {
  presence_timer_.reset();
  contacts_.reset();
  history_.reset();
}

void ContactsArea::refresh_history() {
  if (history_) history_->refresh();
}

void ContactsArea::refresh_contacts() {
  if (contacts_) contacts_->refresh_contacts();
}

}  // namespace zavc::ui::contacts
