/*
 * Keeps the rows, unread count and pending file entries behind a Qt Quick chat window. Typed text,
 * picked files and drops leave through ports_.sessions, while incoming lines enter by
 * peer_message. append_row returns a lasting row number, which a caller passes to pend_file or
 * pend_batch so that later status calls and file_answered can find that row again. Those numbers,
 * the two maps and dropped_rows_ must change together, which is why drop_all resets them all with
 * the window.
 */
#include "ui/chat_window/chat_controller.hpp"

#include <QEvent>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>

#include "model/call_registry.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/chat_window.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::chat_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

struct ChatController::Window final : UiWindow {
  static Result<std::shared_ptr<Window>> create() {
    std::shared_ptr<Window> w(new Window());
    w->facade = &w->own<ChatWindowFacade>();
    WindowSpec spec;
    spec.type = QStringLiteral("ChatWindow");
    spec.initial.insert(QStringLiteral("chat"), QVariant::fromValue(static_cast<QObject*>(w->facade)));
    ZAVC_TRY(w->build(spec));
    // The callback takes a raw pointer because a shared one, kept by the window's own filter,
    // would have the window hold itself alive.
    w->window().installEventFilter(&w->own<CloseWatch>([raw = w.get()] {
      if (raw->on_close) raw->on_close();
    }));
    return w;
  }
  ChatWindowFacade* facade = nullptr;
  std::function<void()> on_close;

 private:
  Window() = default;
};

// The constructor is private, so a controller always lives in a shared_ptr, which weak_from_this
// in ensure_window relies on.
std::shared_ptr<ChatController> ChatController::create(ChatPorts ports) {
  return std::shared_ptr<ChatController>(new ChatController(std::move(ports)));
}

ChatController::~ChatController() {
  if (window_) window_->window().hide();
}

ChatWindowFacade* ChatController::facade() const { return window_ ? window_->facade : nullptr; }
UiWindow* ChatController::window() const { return window_.get(); }

// Makes the window without showing it and wires its signals; returns true at once if one exists.
// On failure window_ stays null, so the next call tries again.
bool ChatController::ensure_window() {
  if (window_) return true;
  auto made = Window::create();
  if (!made) {
    ZLOG_WARN(k_log, "окно чата не создалось", log::kv("error", made.error().full()));
    return false;
  }
  window_ = *made;
  unread_ = 0;
  closed_ = false;
  // The controller owns the window and the window owns these callbacks, so a strong reference here
  // would be a cycle that frees neither.
  std::weak_ptr<ChatController> weak = weak_from_this();
  ChatWindowFacade& f = *window_->facade;
  QObject::connect(&f, &ChatWindowFacade::send_message, &f, [weak](const QString& text) {
    if (auto self = weak.lock()) self->send_text(text.toStdString());
  });
  // The dialog runs its own loop: opened from the event loop, not inside
  // the window's signal, and nothing is held across it.
  auto pick = [weak](bool folders) {
    QTimer::singleShot(0, [weak, folders] {
      auto self = weak.lock();
      // The port is copied out, so the callable outlives the controller should that be destroyed
      // while the dialog runs.
      auto port = self ? self->ports_.pick : nullptr;
      self.reset();
      if (!port) return;
      auto chosen = port(folders);
      if (auto again = weak.lock()) again->send_paths(std::move(chosen));
    });
  };
  QObject::connect(&f, &ChatWindowFacade::send_files, &f, [pick] { pick(false); });
  QObject::connect(&f, &ChatWindowFacade::send_folders, &f, [pick] { pick(true); });
  // One drop carries every file of the gesture: one choice.
  QObject::connect(&f, &ChatWindowFacade::files_dropped, &f, [weak](const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> paths;
    for (const QUrl& u : urls) {
      // URLs that aren't local files are skipped; if none remain, send_paths returns on the empty
      // list.
      if (u.isLocalFile()) paths.emplace_back(u.toLocalFile().toStdString());
    }
    if (auto self = weak.lock()) self->send_paths(std::move(paths));
  });
  // Closing only sets the flag. The window and its rows stay, and peer_message counts lines
  // instead of showing them until show clears it.
  window_->on_close = [weak] {
    if (auto self = weak.lock()) self->closed_ = true;
  };
  return true;
}

void ChatController::send_text(const std::string& text) {
  const std::string t = trimmed(text);
  if (t.empty()) return;
  const std::size_t took = ports_.sessions ? ports_.sessions->send_text(t) : 0;
  // A line no session took gets no row, so the chat never shows it as sent.
  if (took == 0) return;
  append_row({}, t, true);
  scroll_to_end();
}

void ChatController::send_paths(std::vector<std::filesystem::path> paths) {
  if (paths.empty() || !ports_.sessions) return;
  ports_.sessions->send_paths(std::move(paths));
}

void ChatController::apply_peers() {
  const ChatPeers peers = ports_.sessions ? ports_.sessions->peers() : ChatPeers{};
  ChatWindowFacade& f = *window_->facade;
  f.set_detail_text(q(peers.last_name));
  f.set_files_allowed(peers.files);
  f.set_folders_allowed(peers.folders);
}

void ChatController::show() {
  if (!ensure_window()) {
    if (ports_.calls) ports_.calls->publish_host_chat_unread(0);
    return;
  }
  apply_peers();
  closed_ = false;
  unread_ = 0;
  QQuickWindow& w = window_->window();
  w.show();
  if (!w.isVisible()) ZLOG_WARN(k_log, "окно чата не показалось", log::kv("error", "окно не на экране"));
  w.requestActivate();
  Q_EMIT window_->facade->focus_message_field();
  scroll_to_end();
  if (ports_.calls) ports_.calls->publish_host_chat_unread(0);
}

// The facade is the timer's context, so Qt drops the call if the facade dies first and the raw
// pointer is never used late.
void ChatController::scroll_to_end() {
  if (!window_) return;
  // The list lays the rows out first.
  QTimer::singleShot(30, window_->facade, [f = window_->facade] { Q_EMIT f->scroll_to_end(); });
}

void ChatController::peer_message(const std::string& sender, const std::string& text) {
  // Read before ensure_window, which may make the window and reset closed_ and unread_.
  const bool existed = window_ != nullptr;
  if (!ensure_window()) {
    if (ports_.calls) ports_.calls->publish_host_chat_unread(0);
    return;
  }
  append_row(sender, text, false);
  if (existed && closed_) {
    ++unread_;
    if (ports_.calls) ports_.calls->publish_host_chat_unread(unread_);
    return;
  }
  show();
}

// The result counts from the first row since the last drop_all, not from the top of the list. With
// 2,000 rows and none dropped, one more makes extra 1 and dropped_rows_ 1, and the new row's
// number is 1 + 2000 - 1 = 2000, though its index is 1999. Entries pointing at row 0 are erased.
std::optional<std::uint64_t> ChatController::append_row(const std::string& detail, const std::string& body, bool mine) {
  if (!ensure_window()) return std::nullopt;
  ChatMessageModel& rows = window_->facade->rows();
  rows.append({q(detail), q(body), mine});
  // The oldest rows go, and with them the entries that point at them.
  if (static_cast<std::size_t>(rows.size()) > k_max_rows) {
    const int extra = rows.size() - static_cast<int>(k_max_rows);
    rows.remove(0, extra);
    dropped_rows_ += static_cast<std::uint64_t>(extra);
    std::erase_if(files_, [this](const auto& e) { return e.second < dropped_rows_; });
    std::erase_if(batches_, [this](const auto& e) { return e.second.row < dropped_rows_; });
  }
  return dropped_rows_ + static_cast<std::uint64_t>(rows.size()) - 1;
}

void ChatController::pend_file(std::uint32_t file_id, std::uint64_t row) { files_[file_id] = row; }

void ChatController::pend_batch(std::uint32_t batch_id, std::uint64_t row, std::uint32_t first_file,
                                std::uint32_t files) {
  batches_[batch_id] = PendingBatch{row, first_file, files, 0, 0};
}

// Needs window_ to be set; callers check it. Numbers already trimmed are ignored, and that test
// must precede the subtraction, which is unsigned and would wrap. With 10 rows dropped, row 25 is
// index 15.
void ChatController::set_detail(std::uint64_t row, const std::string& text) {
  if (row < dropped_rows_) return;
  ChatMessageModel& rows = window_->facade->rows();
  const std::uint64_t at = row - dropped_rows_;
  if (at >= static_cast<std::uint64_t>(rows.size())) return;
  ChatMessage changed = rows.rows()[at];
  changed.meta = q(text);
  rows.set_row(static_cast<int>(at), changed);
}

void ChatController::set_file_row_status(std::uint32_t file_id, const std::string& text) {
  if (!window_) {
    ensure_window();
    return;
  }
  if (auto it = files_.find(file_id); it != files_.end()) set_detail(it->second, text);
}

void ChatController::set_batch_row_status(std::uint32_t batch_id, const std::string& text) {
  if (!window_) {
    ensure_window();
    return;
  }
  if (auto it = batches_.find(batch_id); it != batches_.end()) set_detail(it->second.row, text);
}

// Finds the batch whose range holds the file: first_file 10 with files 3 covers 10 to 12. Two
// saved and one refused give "сохранено 2 из 3", and the batch is returned as done. Until the last
// answer, done stays empty.
FileAnswer ChatController::file_answered(std::uint32_t file_id, bool saved) {
  const auto it = std::find_if(batches_.begin(), batches_.end(), [file_id](const auto& e) {
    const PendingBatch& b = e.second;
    // The sum is 64-bit because a range ending at the largest 32-bit number would otherwise wrap
    // to 0 and match nothing.
    return b.first_file <= file_id && std::uint64_t{file_id} < std::uint64_t{b.first_file} + b.files;
  });
  if (it == batches_.end()) return {};
  PendingBatch& b = it->second;
  (saved ? b.saved : b.refused) += 1;
  if (b.saved + b.refused < b.files) return {true, std::nullopt};
  BatchDone done{it->first, {}, b.refused == 0};
  done.status = done.all_saved ? "сохранено у собеседника"
                               : "сохранено " + std::to_string(b.saved) + " из " + std::to_string(b.files);
  if (window_) set_detail(b.row, done.status);
  // Erased last, since b refers into this entry.
  batches_.erase(it);
  return {true, done};
}

void ChatController::sessions_changed() {
  if (window_) apply_peers();
}

void ChatController::drop_all() {
  if (window_) {
    window_->window().hide();
    // The timer takes over the controller's reference, so the window isn't destroyed inside a
    // signal handler of its own that may have led here.
    QTimer::singleShot(0, [w = std::move(window_)] {});
    window_.reset();
  }
  files_.clear();
  batches_.clear();
  dropped_rows_ = 0;
  unread_ = 0;
  closed_ = false;
}

}  // namespace zavc::ui::chat_window
