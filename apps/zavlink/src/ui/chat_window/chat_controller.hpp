// The host's session chat window: one window, made on first need and only
// hidden afterwards, with its rows (the newest 2,000), the rows of files
// being sent found again by their file or batch number, and the unread
// count that stands in for it while its user closed it. UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zavc::ui {
class ChatWindowFacade;
class UiWindow;
}  // namespace zavc::ui

namespace zavc::model {
class CallRegistry;
}

namespace zavc::ui::chat_window {

inline constexpr std::size_t k_max_rows = 2000;

// The connected peers as the header and the attach buttons see them.
struct ChatPeers {
  std::string last_name;  // the name of the newest session's peer
  bool files = false;     // some peer takes files
  bool folders = false;   // some peer takes folders
};

// The host sessions as the chat reaches them.
class ChatSessions {
 public:
  virtual ~ChatSessions() = default;
  virtual ChatPeers peers() const = 0;
  // Sends the text to every session; how many took it.
  virtual std::size_t send_text(const std::string& text) = 0;
  // Offers the chosen or dropped paths to the peers (they come back as rows).
  virtual void send_paths(std::vector<std::filesystem::path> paths) = 0;
};

struct ChatPorts {
  std::shared_ptr<ChatSessions> sessions;  // null: nobody to chat with
  // The modal dialog: files, or folders; empty when cancelled.
  std::function<std::vector<std::filesystem::path>(bool folders)> pick;
  // Where the unread count goes, for the session panel; may be null.
  std::shared_ptr<model::CallRegistry> calls;
};

// A batch whose every file has been answered.
struct BatchDone {
  std::uint32_t batch_id = 0;
  std::string status;  // "сохранено у собеседника" or "сохранено N из M"
  bool all_saved = false;
};
struct FileAnswer {
  bool in_batch = false;          // false: a single file's answer
  std::optional<BatchDone> done;  // the batch it completed
};

class ChatController : public std::enable_shared_from_this<ChatController> {
 public:
  static std::shared_ptr<ChatController> create(ChatPorts ports);
  ~ChatController();
  ChatController(const ChatController&) = delete;
  ChatController& operator=(const ChatController&) = delete;

  // A peer's line outside a call: a row; the window shows unless its user
  // closed it, then the unread count grows.
  void peer_message(const std::string& sender, const std::string& text);
  // Shows the window for the current sessions (the panel's chat button).
  void show();
  // Appends a row (made hidden when missing); its number, for the pending entries.
  std::optional<std::uint64_t> append_row(const std::string& detail, const std::string& body, bool mine);
  // Rows of files being sent, found again by their numbers.
  void pend_file(std::uint32_t file_id, std::uint64_t row);
  void pend_batch(std::uint32_t batch_id, std::uint64_t row, std::uint32_t first_file, std::uint32_t files);
  void set_file_row_status(std::uint32_t file_id, const std::string& text);
  void set_batch_row_status(std::uint32_t batch_id, const std::string& text);
  // The peer's answer about one file; a batch it completes is returned (its
  // row already shows the result) and forgotten.
  FileAnswer file_answered(std::uint32_t file_id, bool saved);
  // 30 ms later, once the list has laid out its new rows.
  void scroll_to_end();
  // Offers the paths to the peers; their rows come back without the window
  // being shown (so do files handed over in a host's call).
  void send_paths(std::vector<std::filesystem::path> paths);
  // The sessions changed: the attach buttons follow the peers.
  void sessions_changed();
  // The panel went away: the window and its rows go with it.
  void drop_all();

  ChatWindowFacade* facade() const;
  UiWindow* window() const;
  int unread() const { return unread_; }
  bool closed_by_user() const { return closed_; }
  std::size_t pending() const { return files_.size() + batches_.size(); }

 private:
  struct Window;
  struct PendingBatch {
    std::uint64_t row = 0;
    std::uint32_t first_file = 0;
    std::uint32_t files = 0;
    std::uint32_t saved = 0;
    std::uint32_t refused = 0;
  };
  explicit ChatController(ChatPorts ports) : ports_(std::move(ports)) {}
  bool ensure_window();
  void set_detail(std::uint64_t row, const std::string& text);
  void apply_peers();
  void send_text(const std::string& text);

  ChatPorts ports_;
  std::shared_ptr<Window> window_;
  std::uint64_t dropped_rows_ = 0;  // rows let go from the front
  std::map<std::uint32_t, std::uint64_t> files_;
  std::map<std::uint32_t, PendingBatch> batches_;
  int unread_ = 0;
  bool closed_ = false;
};

}  // namespace zavc::ui::chat_window
