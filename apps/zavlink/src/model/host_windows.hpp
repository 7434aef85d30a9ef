// The host's own windows as the other windows read them: whether the
// session panel is hidden and whether the session's chat window is there.
// They are shown through model::PanelRequests and model::HostChatRequests.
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

  // The host's session chat window, as its area tells it: there while that
  // area runs.
  void set_chat_window(bool there) { chat_window_ = there; }
  bool chat_window() const { return chat_window_; }

 Q_SIGNALS:
  void changed();

 private:
  bool panel_hidden_ = false;
  bool chat_window_ = false;
};

}  // namespace zavc::model
