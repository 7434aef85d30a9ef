#include "ui/contacts/history_binding.hpp"

#include "area/host_updates.hpp"
#include "area/services.hpp"
#include "model/address_book.hpp"
#include "model/session_history.hpp"
#include "model/trusted_devices.hpp"
#include "zavc/ui/history_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::contacts {

namespace lists = messenger::lists;

namespace {

// The host's record of a session a viewer had here, as history.txt keeps it.
lists::HistoryEntry incoming_entry(const host::event::SessionEnded& e) {
  return {e.id, e.who, e.via, e.rights, e.ended_unix, e.seconds, e.flag != 0};
}

}  // namespace

std::shared_ptr<HistoryBinding> HistoryBinding::attach(const std::shared_ptr<MainWindow>& window, HistoryDeps deps) {
  std::shared_ptr<HistoryBinding> self(new HistoryBinding(window, std::move(deps)));
  self->install(*window);
  self->refresh();
  return self;
}

HistoryBinding::HistoryBinding(const std::shared_ptr<MainWindow>& window, HistoryDeps deps)
    : window_(window.get()), deps_(std::move(deps)) {}

void HistoryBinding::install(MainWindow& window) {
  std::weak_ptr<HistoryBinding> weak = weak_from_this();
  QObject::connect(window.history(), &HistoryPageFacade::history_filter_changed, &window, [weak] {
    if (auto self = weak.lock()) self->refresh();
  });
  QObject::connect(&window, &MainWindow::page_selected, &window, [weak](states::Page page) {
    if (page != states::Page::History) return;
    if (auto self = weak.lock()) self->refresh();
  });
  if (deps_.history) {
    QObject::connect(deps_.history.get(), &model::SessionHistory::changed, &window, [weak] {
      if (auto self = weak.lock()) self->refresh();
    });
    if (deps_.host_updates) {
      deps_.host_updates->on_event([history = std::weak_ptr(deps_.history)](const host::HostEvent& event) {
        const auto* ended = std::get_if<host::event::SessionEnded>(&event);
        auto h = history.lock();
        if (ended && h) h->record(incoming_entry(*ended));
      });
    }
  }
}

void HistoryBinding::refresh() {
  if (!window_) return;
  const std::uint64_t generation = ++generation_;
  const HistoryFilter filter = window_->history()->history_filter();
  std::string search = window_->history()->history_search_text().toStdString();
  std::weak_ptr<HistoryBinding> weak = weak_from_this();
  if (!deps_.services) return;
  auto job = [weak, generation, filter, search = std::move(search), dir = deps_.data_dir, trusted = deps_.trusted,
              services = std::weak_ptr(deps_.services), book = deps_.book] {
    auto back = services.lock();
    if (!back) return;
    const std::int64_t now = back->clock().unix_secs();
    HistoryPage page = history_page(lists::load_history(dir), book->items(),
                                    trusted ? trusted->devices() : std::vector<account::trust::TrustedDevice>{}, filter,
                                    search, now > 0 ? static_cast<std::uint64_t>(now) : 0);
    back->post([weak, generation, page = std::move(page)]() mutable {
      if (auto self = weak.lock()) self->show(generation, std::move(page));
    });
  };
  deps_.services->background(std::move(job));
}

void HistoryBinding::show(std::uint64_t generation, HistoryPage page) {
  // A refresh started later owns the page; its answer may come after this one's.
  if (generation != generation_ || !window_) return;
  HistoryPageFacade& h = *window_->history();
  h.rows().set_rows_by_key(std::move(page.rows), &HistoryRowData::key);
  h.set_history_count_incoming(page.incoming);
  h.set_history_count_outgoing(page.outgoing);
  h.set_history_total(page.total);
}

}  // namespace zavc::ui::contacts
