// The session window's arithmetic and texts, free of Qt but for the
// window's state enums: pointer and wheel
// steps, held mouse buttons, the keyboard map, the host's answers and the
// statistics and permission lines. The picture's geometry and the clock are
// the facade's (zavc/ui/session_geometry.hpp).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/files/offer.hpp"
#include "zavc/files/send.hpp"
#include "model/call.hpp"
#include "zavc/ui/session_window_states.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::ui::session_window {

// A fraction of the picture as a wire coordinate 0..65535.
std::uint16_t to_wire_coordinate(double fraction);

// The pointer moves the window sends; the first position counts as
// unknown, so a first move to the far corner is sent too.
class PointerTracker {
 public:
  // The position to send, none when it equals the last one sent.
  std::optional<std::array<std::uint16_t, 2>> move(double x, double y);

 private:
  std::optional<std::array<std::uint16_t, 2>> last_;
};

// Wheel pixels turned into whole steps of 60 px, fractions carried over.
class WheelAccumulator {
 public:
  // The steps to send (each clamped to -50..50), none while both are 0.
  std::optional<std::array<std::int16_t, 2>> scroll(double dx, double dy);

 private:
  double rest_x_ = 0;
  double rest_y_ = 0;
};

// Window buttons: 1 left, 2 right, 3 middle, 0 a cancelled pointer.
// Wire buttons: 1 left, 2 middle, 3 right.
std::uint8_t wire_button(int window_button);

struct ButtonChange {
  int button = 0;  // window numbering
  bool pressed = false;
};

// Which buttons this viewer holds on the host.
class HeldButtons {
 public:
  // The changes to send for one button event; `may_press` is false while
  // control is off (releases still go through).
  std::vector<ButtonChange> apply(int button, bool pressed, bool may_press);
  // Focus lost: forgets the buttons; the host lets go with ReleaseKeys.
  void clear() { held_ = {}; }
  bool held(int button) const { return button >= 1 && button <= 3 && held_[button - 1]; }

 private:
  std::array<bool, 3> held_{};
};

// The Windows virtual-key code of a physical key named by its UI Events
// code ("KeyA", "ControlLeft"); none for keys without one.
std::optional<std::uint8_t> key_to_vk(std::string_view code);
// The physical key of an X11 keycode (evdev + 8), "" when unknown.
std::string_view x_keycode_to_code(std::uint32_t keycode);
inline std::optional<std::uint8_t> x_key_to_vk(std::uint32_t keycode) { return key_to_vk(x_keycode_to_code(keycode)); }

// The window's request state after the host's answer to a control request;
// `granted` when input may flow.
struct ControlAnswerEffect {
  ui::ControlRequest::Value request_state = ui::ControlRequest::Idle;
  bool granted = false;
};
// A code this build does not name counts as "unavailable".
ControlAnswerEffect control_answer_effect(ui::ControlReply::Value answer);

// Seconds left as the window keeps them: 2^31-1 and above (no limit) as 2^31-1.
int time_left_seconds(std::uint32_t left);

// Statistics line values.
std::string fps_text(std::uint64_t frames);
std::string bitrate_text(std::uint64_t bytes_per_second);  // "37,2"
std::string latency_text(std::chrono::nanoseconds rtt);    // "41"
inline constexpr std::string_view k_route_direct = "Прямое соединение P2P";
inline constexpr std::string_view k_route_relay = "Через relay-сервер Zavlink";

// Host monitors as the monitor menu and the screen tile show them.
std::string monitor_label(std::size_t index, std::string_view name);
std::string monitor_note(const wire::MonitorInfo& monitor);
std::string screen_size_text(std::uint32_t width, std::uint32_t height);
// "1920 × 1080 · JPEG"
std::string link_details(int width, int height, bool h264);

// Permission lines.
std::string control_status_text(bool control_right, bool input_on_host);
std::string files_status_text(bool files_right, bool files_accepted);
inline constexpr std::string_view k_allowed = "Разрешено";
inline constexpr std::string_view k_not_allowed = "Не разрешено";

// Sound row: output here, sound available there, switch, flowing, native.
struct SoundStatus {
  bool possible = false;
  bool output_here = false;
  bool on = false;
  bool flowing = true;
  bool native = true;
};
std::string sound_status_text(const SoundStatus& s);

// Call texts for a call-state change: the long line and the short row.
struct CallTexts {
  std::string line;
  std::string row;
};
CallTexts call_texts(ui::CallStatus::Value call_state, bool peer_mic_on);

// Peer IDs "123-456-789" written "123 456 789".
std::string ids_with_spaces(std::string_view text);

// Session information as the window shows it.
struct InfoView {
  std::vector<std::string> monitors;
  std::vector<std::string> monitor_notes;
  std::optional<std::string> resolution;  // none: index outside the list
  int selected_monitor = 0;
  bool input_on_host = false;
  bool clipboard_on_host = false;
  bool files_accepted = false;
  bool chat = false;
  bool folders = false;
  bool sound = false;
  bool screen_exchange = false;  // share state and rosters
};
InfoView info_view(const wire::hm::SessionInfo& info);

// ---- The window's transfer list ----

// Row states: running, done, failed, waiting for the other side's answer.
using TransferState = model::TransferState;

// One row of the transfer list, the texts as shown.
struct TransferRow {
  std::string detail;
  std::string name;
  float progress = 0;
  TransferState state = TransferState::Running;
  // Stopped by the person here: later reports leave the row as it is.
  bool cancelled = false;
  std::uint32_t key = 0;  // set by the list, unique in the window

  // What the row shows: its key is the list's bookkeeping.
  bool operator==(const TransferRow& o) const {
    return detail == o.detail && name == o.name && progress == o.progress && state == o.state &&
           cancelled == o.cancelled;
  }
};

// The person here stopped the transfer.
inline constexpr std::string_view k_transfer_cancelled = "отменено";
void transfer_cancelled(TransferRow& row);

// What a row stands for: a single file or a batch, sent or received.
using TransferKind = model::TransferKind;

// The window shows the last few transfers; a new one pushes the oldest out,
// and reports for a row pushed out find nothing.
class TransferList {
 public:
  static constexpr std::size_t k_rows = 3;

  void push(TransferKind kind, std::uint32_t number, TransferRow row);
  // The row of (kind, number), the oldest first; none when it left.
  TransferRow* find(TransferKind kind, std::uint32_t number);
  const std::vector<TransferRow>& rows() const { return rows_; }
  struct Key {
    TransferKind kind;
    std::uint32_t number;
  };
  // Beside `rows()`, one for each.
  const std::vector<Key>& keys() const { return keys_; }
  // The row of a row key, and what it stands for; none when it left.
  std::optional<Key> find_key(std::uint32_t key) const;

 private:
  std::vector<Key> keys_;
  std::vector<TransferRow> rows_;
  std::uint32_t next_key_ = 0;
};

// A single file's reports. A row that ended (done or failed) stays as it is.
void file_progress(TransferRow& row, std::uint64_t sent, std::uint64_t total);
void file_sent(TransferRow& row);
// stopped_there: the person on the other computer stopped it.
void file_failed(TransferRow& row, bool stopped_there = false);

// A batch's reports: "2,5 МБ из 10,0 МБ" for one file, "25 % · 2 из 7" for
// more; all sent waits for the host's word; a failure is a broken link.
void batch_progress(TransferRow& row, std::uint32_t done, std::uint32_t count, std::uint64_t sent, std::uint64_t total);
void batch_sent(TransferRow& row);
void batch_failed(TransferRow& row, bool stopped_there = false);

// The share toast after a share state (3: the peer shows nothing): for a
// call whose view is out of sight, at the window's first share state or
// when the peer starts showing again.
bool share_toast_wanted(bool call, bool in_view, bool seen_before, wire::ShareStatus previous, wire::ShareStatus state);
// Whom the toast names: the peer's name, else its ID text, else the title,
// IDs written with spaces.
std::string share_toast_name(std::string_view peer_name, std::string_view id_text, std::string_view title);
// The peer as the window's title names it: "Ира · 482 913 053" when the
// name is no ID, the ID alone otherwise, IDs written with spaces.
std::string title_peer(std::string_view peer_name, std::string_view id_text);

// Files from the other computer: announced batches counted item by item,
// and single files, as rows of the transfer list. Batches that never end
// (an offer whose items never come) are capped: the oldest is dropped.
class IncomingFiles {
 public:
  static constexpr std::size_t k_max_batches = 1024;

  explicit IncomingFiles(TransferList& list) : list_(list) {}
  // The host announced a batch: its label and how many items it holds.
  void offer(std::uint32_t batch, std::string label, std::uint32_t count);
  // One item of a batch arrived (saved) or could not be saved.
  void item(std::uint32_t batch, std::uint64_t size, bool saved);
  // A single file arrived (saved) or could not be saved.
  void file(std::string name, std::uint64_t size, bool saved);
  std::size_t open_batches() const { return batches_.size(); }

 private:
  struct Batch {
    std::uint32_t number = 0;
    std::string label;
    std::uint64_t bytes = 0;
    std::uint32_t count = 0;
    std::uint32_t saved = 0;
    std::uint32_t failed = 0;
  };
  Batch& batch_record(std::uint32_t number);
  void refresh(std::uint32_t number);

  TransferList& list_;
  std::vector<Batch> batches_;  // oldest first
  std::uint32_t file_counter_ = 0;
};

// One chosen path as a look at the disk found it, for a peer that takes
// files one by one (before 0.13): folders are refused there.
struct ChosenPath {
  enum class Kind { File, Folder, Other };
  std::filesystem::path path;
  std::string name;  // the last component, empty for "/" or ".."
  Kind kind = Kind::Other;
  std::uint64_t size = 0;
};
// Reads the metadata of each path (links followed); blocking.
std::vector<ChosenPath> look_at_paths(const std::vector<std::filesystem::path>& paths);

// Files and batches this window sends: the numbers of their rows, the
// batches offered and not yet ended, and what the host's answers and the
// sending tasks' reports make of their rows.
class OutgoingFiles {
 public:
  explicit OutgoingFiles(TransferList& list) : list_(list) {}

  // Collecting a batch failed: a failed row that uses up a batch number.
  void collection_failed(const std::string& error);
  // A collected batch: its waiting row and record; the offer to queue.
  wire::Offer offer(files::CollectedOffer collected, std::optional<wire::OfferPoint> point);

  struct SingleFile {
    std::filesystem::path path;
    std::uint32_t number = 0;
  };
  // A peer before 0.13: a row per file and per folder (refused at once);
  // the files to send, each with its row's number.
  std::vector<SingleFile> single_files(const std::vector<ChosenPath>& paths);

  struct AcceptedBatch {
    std::uint32_t batch = 0;
    std::uint32_t first = 0;
    std::vector<files::BatchEntry> entries;
  };
  // The host's answer to an offer; the batch to send when it was accepted
  // now (a second acceptance gives nothing).
  std::optional<AcceptedBatch> answer(const wire::hm::OfferAnswer& answer);
  // The host's word on one file it received (alone or of a batch).
  void result(const wire::hm::ItemsResult& result);

  // Reports of the sending tasks.
  void file_report(const files::FileSendEvent& report);
  void batch_report(const files::BatchSendEvent& report);

  std::size_t pending_batches() const { return pending_.size(); }
  // The person stopped the batch: its later reports and results change nothing.
  void cancel_batch(std::uint32_t batch) { pending_.erase(batch); }

 private:
  struct PendingBatch {
    std::string note;
    std::vector<files::BatchEntry> entries;
    bool taken = false;  // accepted: the list went to the sending task
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t saved = 0;
    std::uint32_t failed = 0;
    std::string failure;  // the host's reason for the first file it did not save
  };

  TransferList& list_;
  std::uint32_t file_counter_ = 1;
  std::uint32_t batch_counter_ = 0;
  std::map<std::uint32_t, PendingBatch> pending_;
};

}  // namespace zavc::ui::session_window
