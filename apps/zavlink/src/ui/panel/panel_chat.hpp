// The chat and file items of the host's session panel: the unread count on
// the chat chip, the chat it opens (the call view's in a host's call, else
// the session's chat window), and the last received file with the folder
// its link opens. UI thread only.
#pragma once

#include <filesystem>
#include <optional>

#include "ui/panel/panel_core.hpp"

namespace zavc::ui::panel {

class PanelChat {
 public:
  explicit PanelChat(PanelCore& core) : core_(core) {}

  // Received files and chat, by the host events.
  void note_received(const ReceivedNote& note);
  void note_unread_chat(int count);
  // A peer's chat line: counted here unless its own window counts it.
  void chat_received();
  // The chat chip: the call view's chat or the session's chat window, when
  // there; the count goes to 0 once one showed.
  void open_chat();
  // The received-file link: the last batch's folder, else the downloads.
  void open_downloads();

 private:
  bool host_call() const;
  bool chat_counted_elsewhere() const;

  PanelCore& core_;
  // Where the last received batch went: the link opens it, else the downloads.
  std::optional<std::filesystem::path> received_folder_;
};

}  // namespace zavc::ui::panel
