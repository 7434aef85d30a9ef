// The host's own windows as the other windows reach them: the session
// panel (hidden or not, and shown again from the tray), the screen-or-
// window picker (opened by the panel, the tray and a session window's
// "change what I show" and "show my screen") and the session's chat window (the panel's chat
// button). The panel's and the picker's areas follow the
// requests; the tray says whether it is there to bring a panel back.
// UI thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zavc::host {
struct ShareSource;
}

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

  // The picker, to start showing (to one session, or every call when none
  // is given) or to change what is shown.
  void ask_picker(std::optional<std::uint64_t> session, bool change) {
    Q_EMIT picker_wanted(session.has_value(), session.value_or(0), change);
  }

  // A session window's "show my screen": the picker, owned by "w:<key>"
  // and offered to `audience`, hands what was picked to `chosen`. The
  // picker's area answers while it runs; without it nothing opens.
  using OwnPickChosen = std::function<void(const host::ShareSource& source, bool protect, std::uint8_t quality)>;
  using OwnPicker = std::function<void(std::uint64_t key, const std::string& audience, OwnPickChosen chosen)>;
  void set_own_picker(OwnPicker picker) { own_picker_ = std::move(picker); }
  void ask_own_picker(std::uint64_t key, const std::string& audience, OwnPickChosen chosen) const {
    if (own_picker_) own_picker_(key, audience, std::move(chosen));
  }

  // The host's session chat window, as its area tells it: there while that
  // area runs, shown when asked (the panel's chat button).
  void set_chat_window(bool there) { chat_window_ = there; }
  bool chat_window() const { return chat_window_; }
  void ask_show_chat() { Q_EMIT show_chat_wanted(); }

  // A way back for a hidden panel: the tray's icon with its menu, as the
  // tray's area tells it; none without a tray.
  void set_way_back(std::function<bool()> there) { way_back_ = std::move(there); }
  bool way_back() const { return way_back_ && way_back_(); }

 Q_SIGNALS:
  void changed();
  void show_panel_wanted();
  void show_chat_wanted();
  void picker_wanted(bool for_session, quint64 session, bool change);

 private:
  bool panel_hidden_ = false;
  bool chat_window_ = false;
  std::function<bool()> way_back_;
  OwnPicker own_picker_;
};

}  // namespace zavc::model
