// The call chat and its files: the rows of the call view's chat and file
// list (made once, changed in place by id), the lines and files sent from
// the call view, those queued while the call is placed and delivered once
// it connects, the rows the call's session window and the host's chat
// window report, and the unread count with its one notification.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/calls/call_core.hpp"

namespace zavc::ui::calls_ui {

class CallController;

class CallChat {
 public:
  CallChat(CallCore& core, CallController& owner) : core_(core), owner_(owner) {}

  // Rows kept in the call chat; older ones go with their ids.
  static constexpr std::size_t k_rows_max = 2000;
  static constexpr std::chrono::seconds k_files_wait{12};

  // A new call in the view: no rows, the chat open on its messages.
  void clear();
  // The chat's first line of a call; `above` puts it over the lines typed
  // while calling.
  void add_start_line(bool above);
  // A line of the pass (who shows a screen, files not sent).
  void pass_notice(const std::string& text);
  // Every chat line the call's session window shows, its own included: the
  // own lines the pass sent for the queue are already in the chat.
  void mirror_session_chat_line(std::uint64_t window_key, bool mine, const std::string& text);
  // A transfer row of the call's session window ("f", "o", "i" or "g" and
  // its number): added once, then updated in place. State 1 of the peer's
  // row means a file was received (into the downloads folder).
  void push_file_item(std::uint64_t window_key, const std::string& transfer_id, bool mine, const std::string& name,
                      const std::string& status, float progress, FileItemState state);
  void host_chat_received(const std::string& author, const std::string& text);
  // A file row of a host call ("h:" + id; without an id "h:r" + a number):
  // a new id adds a row, a known one updates it and keeps its time, and its
  // name and size when the new ones are empty. Only in a host call.
  void push_host_item(std::optional<std::string> id, bool mine, const std::string& name, const std::string& size,
                      float progress, const std::string& status, FileItemState state);
  // A new line in the call chat: counted unread unless it is own or the
  // chat is open in sight; the first unread one with the window away notifies.
  void note_new_chat_message(bool mine);
  // Nothing unread any more.
  void mark_read();

  // ---- The call view's actions ----
  void on_send_chat(const QString& text);
  void on_chat_panel_toggled(bool shown);
  void on_attach_files();
  // Files dropped or attached; queued while the call is being placed.
  void send_call_files(std::vector<std::string> paths);
  void on_open_files_folder();
  // Where the last batch a host's call received went: its files folder.
  void set_last_received_folder(const std::string& dir);

  // The pass in a viewer call: the lines, the microphone and the files
  // queued while it was placed go to the call's session window.
  void deliver_deferred(std::uint64_t key, const std::vector<model::CallState>& windows);
  // The size of a queued file's row, read on the pool.
  void fill_size(const std::string& id, const std::string& size);

 private:
  CallChatItem line(const std::string& author, const std::string& text, bool mine, FileItemState state) const;
  CallChatItem notice(const std::string& text) const;
  // A file row: the name without its « », its badge, the time now.
  CallChatItem file_item(bool mine, const QString& author, const std::string& name, const std::string& size,
                         float progress, const std::string& status, FileItemState state) const;
  void append_row(CallChatItem row, std::string id);
  void update_row(const std::string& id, CallChatItem row);
  void remove_row(const std::string& id);
  void trim_rows();
  void deliver_files(std::uint64_t key, const std::vector<model::CallState>& windows);

  CallCore& core_;
  CallController& owner_;
};

}  // namespace zavc::ui::calls_ui
