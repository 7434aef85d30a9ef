// The host's own windows as the other windows reach them: the session
// panel (hidden or not, and shown again from the tray) and the session's
// chat window (the panel's chat button). The panel's area follows the
// requests. The picker and the tray's way back are reached through
// model::PickerRequests and model::TrayRequests.
// UI thread only.
#pragma once

#include <QObject>
#include <cstdint>

namespace zavc::model {

class HostWindows : public QObject {
  Q_OBJECT

 public:
  // The panel's area tells whether the panel is hidden.
  void set_panel_hidden(bool hidden) {
    if (hidden == panel_hidden_) return;
    panel_hidden_ = hidden;
    Q_EMIT changed();
  }
  bool panel_hidden() const { return panel_hidden_; }
  void ask_show_panel() { Q_EMIT show_panel_wanted(); }

  // The host's session chat window, as its area tells it: there while that
  // area runs, shown when asked (the panel's chat button).
  void set_chat_window(bool there) { chat_window_ = there; }
  bool chat_window() const { return chat_window_; }
  void ask_show_chat() { Q_EMIT show_chat_wanted(); }

 Q_SIGNALS:
  void changed();
  void show_panel_wanted();
  void show_chat_wanted();

 private:
  bool panel_hidden_ = false;
  bool chat_window_ = false;
};

}  // namespace zavc::model
