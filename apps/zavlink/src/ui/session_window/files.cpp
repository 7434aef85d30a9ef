// The session window's files: what the window sends (picked, dropped), the
// host's answers to it, the sending tasks' reports, and the received folder.
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "ui/session_window/files.hpp"

#include "model/call_registry.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::ui::session_window {

bool ensure_received_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    ZLOG_WARN("zavlink_poc::session_win", "папку для принятых файлов не создать", log::kv("path", folder.string()),
              log::kv("error", ec.message()));
    return false;
  }
  return true;
}

void SessionFiles::show_transfers() {
  std::vector<ui::FileTransferItem> rows;
  const auto& keys = transfers_.keys();
  for (std::size_t i = 0; i < transfers_.rows().size(); ++i) {
    const TransferRow& r = transfers_.rows()[i];
    rows.push_back({qtext(r.detail), qtext(r.name), r.progress, static_cast<int>(r.state), static_cast<int>(r.key),
                    cancellable(keys[i], r)});
  }
  core_.facade().file_transfers().set_rows(std::move(rows));
  if (core_.request.mirrored && core_.request.call && core_.shared->calls) {
    // A copy: the call view may reach back into this window.
    const auto keys = transfers_.keys();
    const auto list = transfers_.rows();
    const auto calls = core_.shared->calls;
    for (std::size_t i = 0; i < keys.size() && i < list.size(); ++i) {
      const TransferRow& r = list[i];
      calls->publish_transfer(core_.key, keys[i].kind, keys[i].number, qtext(r.name), qtext(r.detail), r.progress,
                              r.state);
    }
  }
}

bool SessionFiles::cancellable(const TransferList::Key& key, const TransferRow& row) const {
  if (row.cancelled || row.state != TransferState::Running) return false;
  switch (key.kind) {
    case TransferKind::OutgoingFile:
      return file_stops_.contains(key.number);
    case TransferKind::OutgoingBatch:
      return batch_stops_.contains(key.number);
    case TransferKind::IncomingBatch:
      return core_.ports.item_stops != nullptr;
    case TransferKind::IncomingFile:
      return false;
  }
  return false;
}

void SessionFiles::cancel_transfer(std::uint32_t row_key) {
  const auto key = transfers_.find_key(row_key);
  if (core_.closed || !key) return;
  TransferRow* row = transfers_.find(key->kind, key->number);
  if (!row || !cancellable(*key, *row)) return;
  auto stop_of = [](auto& stops, std::uint32_t n) {
    if (auto it = stops.find(n); it != stops.end()) {
      it->second->stop();
      stops.erase(it);
    }
  };
  if (key->kind == TransferKind::OutgoingFile) stop_of(file_stops_, key->number);
  if (key->kind == TransferKind::OutgoingBatch) {
    stop_of(batch_stops_, key->number);
    outgoing_.cancel_batch(key->number);
  }
  if (key->kind == TransferKind::IncomingBatch) core_.ports.item_stops->stop(key->number);
  ZLOG_INFO("zavlink_poc::session_win", "передача отменена", log::kv("kind", static_cast<int>(key->kind)),
            log::kv("number", key->number));
  transfer_cancelled(*row);
  show_transfers();
}

void SessionFiles::send_files(std::vector<std::filesystem::path> paths, std::optional<wire::OfferPoint> point) {
  if (core_.closed || !can_send_ || paths.empty()) return;
  // A folder walk may take long: it runs off the UI thread, and its result
  // comes back only to a window that is still there.
  std::weak_ptr<SessionWindowController> weak = window_.weak_from_this();
  if (peer_takes_folders_) {
    core_.background([weak, paths = std::move(paths), point] {
      auto collected = std::make_shared<Result<files::CollectedOffer>>(files::collect_offer(paths));
      ui::post([weak, collected, point] {
        if (auto window = weak.lock()) window->files().offer_collected(std::move(*collected), point);
      });
    });
  } else {
    core_.background([weak, paths = std::move(paths)] {
      auto chosen = std::make_shared<std::vector<ChosenPath>>(look_at_paths(paths));
      ui::post([weak, chosen] {
        if (auto window = weak.lock()) window->files().send_single_files(*chosen);
      });
    });
  }
}

void SessionFiles::offer_collected(Result<files::CollectedOffer> collected, std::optional<wire::OfferPoint> point) {
  if (core_.closed) return;
  if (!collected) {
    outgoing_.collection_failed(collected.error().full());
  } else {
    core_.ports.link.send(outgoing_.offer(std::move(*collected), point));
  }
  show_transfers();
}

namespace {

// Reports of a sending task, handed to the window on the UI thread.
template <class Event>
std::function<void(Event)> to_window(std::weak_ptr<SessionWindowController> weak,
                                     void (SessionFiles::*apply)(const Event&)) {
  return [weak, apply](Event event) {
    ui::post([weak, apply, event = std::move(event)] {
      if (auto window = weak.lock()) (window->files().*apply)(event);
    });
  };
}

}  // namespace

void SessionFiles::send_single_files(const std::vector<ChosenPath>& paths) {
  if (core_.closed) return;
  const SessionPorts& ports = core_.ports;
  for (auto& file : outgoing_.single_files(paths)) {
    if (!ports.items || !ports.session) continue;
    auto stop = std::make_shared<files::TransferStop>();
    file_stops_[file.number] = stop;
    ports.session->spawn(files::send_file(ports.items, std::move(file.path), file.number,
                                          to_window(window_.weak_from_this(), &SessionFiles::apply_file_report),
                                          nullptr, std::move(stop)));
  }
  show_transfers();
}

void SessionFiles::start_batch(OutgoingFiles::AcceptedBatch batch) {
  const SessionPorts& ports = core_.ports;
  if (!ports.items || !ports.session) return;
  auto stop = std::make_shared<files::TransferStop>();
  batch_stops_[batch.batch] = stop;
  ports.session->spawn(files::send_batch(ports.items, std::move(batch.entries), batch.batch, batch.first,
                                         to_window(window_.weak_from_this(), &SessionFiles::apply_batch_report),
                                         nullptr, std::move(stop)));
}

void SessionFiles::apply_file_report(const files::FileSendEvent& report) {
  // Sent or failed: nothing is left to stop.
  if (!std::holds_alternative<files::FileProgress>(report)) {
    std::visit([this](const auto& r) { file_stops_.erase(r.id); }, report);
  }
  outgoing_.file_report(report);
  show_transfers();
}

void SessionFiles::apply_batch_report(const files::BatchSendEvent& report) {
  if (!std::holds_alternative<files::BatchProgress>(report)) {
    std::visit([this](const auto& r) { batch_stops_.erase(r.batch); }, report);
  }
  outgoing_.batch_report(report);
  show_transfers();
}

void SessionFiles::queue_dropped_file(std::filesystem::path path, std::optional<wire::OfferPoint> point) {
  if (core_.closed) return;
  if (dropped_paths_.empty()) drop_point_ = point;
  dropped_paths_.push_back(std::move(path));
  if (drop_timer_) return;
  drop_timer_ = std::make_unique<QTimer>();
  drop_timer_->setSingleShot(true);
  drop_timer_->setInterval(150);
  QObject::connect(drop_timer_.get(), &QTimer::timeout, [weak = window_.weak_from_this()] {
    if (auto window = weak.lock()) window->files().flush_dropped_files();
  });
  drop_timer_->start();
}

void SessionFiles::flush_dropped_files() {
  // The timer may be the caller: released once its signal is done.
  if (drop_timer_) drop_timer_.release()->deleteLater();
  auto paths = std::exchange(dropped_paths_, {});
  const auto point = std::exchange(drop_point_, std::nullopt);
  if (!paths.empty()) send_files(std::move(paths), point);
}

void SessionFiles::host_takes(bool files, bool folders) {
  can_send_ = files;
  peer_takes_folders_ = folders;
}

bool SessionFiles::apply(const viewer::ViewerEvent& event) {
  std::visit(
      [&](const auto& ev) {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, wire::Offer>) {
          incoming_.offer(ev.batch, wire::items_label(ev), ev.count);
        } else if constexpr (std::is_same_v<T, viewer::EntryReceived>) {
          incoming_.item(ev.batch, ev.size, ev.ok);
        } else if constexpr (std::is_same_v<T, viewer::FileReceived>) {
          if (!ev.ok) ZLOG_WARN("zavlink_poc::session_win", "файл от хоста не принят", log::kv("error", ev.error));
          incoming_.file(ev.name, ev.size, ev.ok);
        } else if constexpr (std::is_same_v<T, wire::hm::OfferAnswer>) {
          if (auto accepted = outgoing_.answer(ev)) start_batch(std::move(*accepted));
        } else if constexpr (std::is_same_v<T, wire::hm::ItemsResult>) {
          outgoing_.result(ev);
        }
      },
      event);
  const bool ours =
      std::holds_alternative<wire::Offer>(event) || std::holds_alternative<viewer::EntryReceived>(event) ||
      std::holds_alternative<viewer::FileReceived>(event) || std::holds_alternative<wire::hm::OfferAnswer>(event) ||
      std::holds_alternative<wire::hm::ItemsResult>(event);
  if (ours) show_transfers();
  return ours;
}

void SessionFiles::stop() {
  if (drop_timer_) drop_timer_.release()->deleteLater();
  dropped_paths_.clear();
}

void SessionFiles::pick_and_send(const std::weak_ptr<SessionWindowController>& weak, bool folders) {
  // The dialog runs its own loop: nothing of this window is held across it,
  // and the window may have closed when it returns.
  auto picked = folders ? macos::pick_folders() : macos::pick_files();
  if (!picked || picked->empty()) return;
  if (auto window = weak.lock()) window->files().send_files(std::move(*picked));
}

void SessionFiles::connect() {
  SessionWindowFacade* w = &core_.facade();
  using W = SessionWindowFacade;
  // Opened from the event loop, not inside the window's signal: the window
  // may go while the dialog is open.
  for (const bool folders : {false, true}) {
    QObject::connect(w, folders ? &W::pick_folder : &W::pick_files, w, [weak = window_.weak_from_this(), folders] {
      QTimer::singleShot(0, [weak, folders] { pick_and_send(weak, folders); });
    });
  }
  QObject::connect(w, &W::cancel_transfer, w, [weak = window_.weak_from_this()](int key) {
    if (auto window = weak.lock()) window->files().cancel_transfer(static_cast<std::uint32_t>(key));
  });
  QObject::connect(w, &W::open_received_folder, w, [] {
    // Nothing may have arrived yet: the file manager is never shown a
    // folder that does not exist.
    const std::filesystem::path folder = macos::downloads_dir();
    if (ensure_received_folder(folder)) macos::open_path(folder);
  });
}

}  // namespace zavc::ui::session_window
