#include "ui/files/files_area.hpp"

#include "area/byte_size.hpp"
#include "area/host_updates.hpp"
#include "area/services.hpp"
#include "ui/files/logic.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::files_ui {

FilesArea::FilesArea(FilesDeps deps) : deps_(std::move(deps)) {}

Result<void> FilesArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  if (!deps_.services) deps_.services = context.services;
  attach(context.main_window->files());
  connections_.push_back(
      QObject::connect(context.main_window.get(), &MainWindow::page_selected, page_.data(), [this](states::Page page) {
        if (page == states::Page::Files) refresh();
      }));
  if (context.host_updates) {
    follow(*context.host_updates, [window = QPointer<MainWindow>(context.main_window.get())] {
      return window && window->current_page() == states::Page::Files;
    });
  }
  return {};
}

void FilesArea::follow(area::HostUpdates& updates, std::function<bool()> page_shown) {
  updates.on_file([weak = weak_from_this(), page_shown = std::move(page_shown)](const host::FileEvent& event) {
    // What goes out does not change the received list.
    const bool arrived =
        std::holds_alternative<host::FileReceived>(event) || std::holds_alternative<host::BatchReceived>(event);
    auto self = weak.lock();
    if (arrived && self && page_shown()) self->refresh();
  });
}

void FilesArea::shutdown() {
  for (auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
}

void FilesArea::attach(FileTransferPageFacade* page) {
  page_ = page;
  if (!page) return;
  connections_.push_back(
      QObject::connect(page, &FileTransferPageFacade::refresh_received_files, page, [this] { refresh(); }));
  connections_.push_back(QObject::connect(page, &FileTransferPageFacade::open_received_folder, page, [this] {
    // The desktop's opener may take its time: off the UI thread.
    const auto& services = deps_.services;
    if (!services) return;
    services->background([services = std::weak_ptr(services)] {
      if (auto s = services.lock()) s->open_folder(s->downloads_dir());
    });
  }));
}

void FilesArea::refresh() {
  if (!page_ || !deps_.services) return;
  std::weak_ptr<FilesArea> self = weak_from_this();
  const auto secs = deps_.services->clock().unix_secs();
  const std::uint64_t now = secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
  deps_.services->background([self, services = std::weak_ptr(deps_.services), now] {
    auto back = services.lock();
    if (!back) return;
    const std::filesystem::path dir = back->downloads_dir();
    auto rows = received_rows(list_received(dir), now, area::format_size);
    back->post([self, dir, rows = std::move(rows)]() mutable {
      auto me = self.lock();
      if (!me || !me->page_) return;
      me->page_->set_received_folder(QString::fromStdString(dir.string()));
      me->page_->received_rows().set_rows_by_key(std::move(rows), &ReceivedFileRow::name);
    });
  });
}

}  // namespace zavc::ui::files_ui
