#include "ui/contacts/contacts_area.hpp"

#include <chrono>

#include "ui/contacts/contacts_binding.hpp"
#include "ui/contacts/history_binding.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/net/client.hpp"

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
  for (const auto& p : *found) out.push_back(FoundProfile{p.device_id(), p.nick(), p.name()});
  done(std::move(out));
}

}  // namespace

ContactsArea::ContactsArea(TrustedSource trusted, std::function<void()> book_edited)
    : trusted_(std::move(trusted)), book_edited_(std::move(book_edited)) {}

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
  deps.now_s = wall_seconds;
  // A contact added or removed changes the history's in-contacts marks.
  deps.book_changed = [this] {
    refresh_history();
    if (book_edited_) book_edited_();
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
  return {};
}

void ContactsArea::shutdown() {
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
