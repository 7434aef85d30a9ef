// The session window's files: what the window sends (picked, dropped), the
// host's answers to it, the sending tasks' reports, what the host sends
// here, and the transfer rows of both, which a call shown in the main
// window shows there too.
#pragma once

#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/session_window/logic.hpp"
#include "ui/session_window/window_core.hpp"
#include "zavc/core/error.hpp"
#include "zavc/files/send.hpp"
#include "zavc/files/viewer_items.hpp"
#include "zavc/viewer/records.hpp"

namespace zavc::ui::session_window {

class SessionWindowController;

class SessionFiles {
 public:
  SessionFiles(WindowCore& core, SessionWindowController& window) : core_(core), window_(window) {}

  // The facade's file signals.
  void connect();
  // What the host's session info says it takes.
  void host_takes(bool files, bool folders);
  bool can_send() const { return can_send_; }
  // Offers the paths to the host (a batch; one by one to a peer before
  // 0.13); point: where on the picture they were dropped.
  void send_files(std::vector<std::filesystem::path> paths, std::optional<wire::OfferPoint> point = std::nullopt);
  // A dropped file: files dropped within 150 ms go together, with the
  // point of the first.
  void queue_dropped_file(std::filesystem::path path, std::optional<wire::OfferPoint> point);
  // Reports of the sending tasks, on the UI thread.
  void apply_file_report(const files::FileSendEvent& report);
  void apply_batch_report(const files::BatchSendEvent& report);
  // "Отменить" on a transfer row: its streams are stopped, the other side
  // learns it from them, and the row says "отменено".
  void cancel_transfer(std::uint32_t row_key);
  // A host event about files; false when it is none.
  bool apply(const viewer::ViewerEvent& event);
  bool drop_timer_running() const { return drop_timer_ && drop_timer_->isActive(); }
  // The window closes: a drop not flushed yet is not sent.
  void stop();

 private:
  void flush_dropped_files();
  // The transfer list as the window shows it.
  void show_transfers();
  bool cancellable(const TransferList::Key& key, const TransferRow& row) const;
  void offer_collected(Result<files::CollectedOffer> collected, std::optional<wire::OfferPoint> point);
  void send_single_files(const std::vector<ChosenPath>& paths);
  void start_batch(OutgoingFiles::AcceptedBatch batch);
  static void pick_and_send(const std::weak_ptr<SessionWindowController>& weak, bool folders);

  WindowCore& core_;
  SessionWindowController& window_;
  bool can_send_ = false;
  bool peer_takes_folders_ = false;
  TransferList transfers_;
  IncomingFiles incoming_{transfers_};
  OutgoingFiles outgoing_{transfers_};
  // The stops of the sends under way, by file and by batch number.
  std::map<std::uint32_t, std::shared_ptr<files::TransferStop>> file_stops_;
  std::map<std::uint32_t, std::shared_ptr<files::TransferStop>> batch_stops_;
  std::vector<std::filesystem::path> dropped_paths_;
  std::optional<wire::OfferPoint> drop_point_;
  std::unique_ptr<QTimer> drop_timer_;  // the 150 ms flush of a drop
};

}  // namespace zavc::ui::session_window
