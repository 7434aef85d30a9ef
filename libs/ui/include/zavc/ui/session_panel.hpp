// The facade of the host's session panel: the floating window that says who
// sees or controls this computer and holds the session's controls. The
// controller writes the session-derived properties and handles the signals;
// the window keeps `open_menu`, `dragging` and `tick` itself, and recompute()
// derives the window size, the texts and which parts exist.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <functional>

#include "zavc/ui/list_model.hpp"
#include "zavc/ui/property.hpp"
#include "zavc/ui/session_window_states.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui {

// One person in the host's call, as the panel's call block lists them.
struct PanelParticipant {
  QString name;
  QString detail;  // shown before the name; empty for none
  bool speaking = false;

  bool operator==(const PanelParticipant&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("name", &PanelParticipant::name), field("detail", &PanelParticipant::detail),
                      field("speaking", &PanelParticipant::speaking)};
  }
};
using PanelParticipantModel = RowListModel<PanelParticipant>;

// One viewer of this computer, as the full layout lists them from two on:
// the session's key and its line (the peer and its rights).
struct PanelViewer {
  QString key;
  QString line;

  bool operator==(const PanelViewer&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("key", &PanelViewer::key), field("line", &PanelViewer::line)};
  }
};
using PanelViewerModel = RowListModel<PanelViewer>;

// The panel's texts and sizes, as plain functions (tested as tables).
namespace panel_text {
// Full layout's status line.
QString status_line(bool files_only, bool call_only, int share_state, bool control_granted, bool control_enabled,
                    int participant_count);
// "N подключения · <peer line>" from two connections on; only the count
// while each viewer has a line of its own.
QString subtitle(int viewer_count, const QString& peer_line, bool viewer_lines = false);
// The hint under the button row.
QString footer_hint(const QString& session_notice, bool call_only, int call_state, bool hotkey_hint);
// The compact layout's title and the strip's one-word state.
QString compact_title(bool files_only, int call_state, int share_state, int participant_count);
QString strip_state(bool files_only, bool control_granted, bool control_enabled, int call_state, int share_state);
// The share chip: its caption and which icon it shows.
enum class ShareIcon { Pause, StopShowing, StartShowing, Resume };
QString share_caption(bool call_only, int share_state);
ShareIcon share_icon(bool call_only, int share_state);
QString source_caption(bool call_only, bool control_granted, const QString& source_label);
QString quality_caption(int quality, int frame_rate);
QString protect_caption(bool protection_on, bool protection_incomplete);
QString chat_caption(int unread);
// Window size by layout and open drop-down; the full layout grows by a
// line per viewer while two or more are listed.
int panel_width(bool mini, bool compact);
int panel_height(bool mini, bool compact, PanelMenu open_menu, int viewer_lines = 0);
// From two viewers on, each has a line of its own with its "Отключить".
inline constexpr int k_viewer_lines_from = 2;
}  // namespace panel_text

class SessionPanelFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the session panel's controller makes it")

  // Written by the controller from the host sessions.
  ZAVC_UI_PROPERTY(QString, peer_line, {})
  ZAVC_UI_PROPERTY(int, viewer_count, 1)
  ZAVC_UI_PROPERTY(zavc::ui::CallStatus::Value, call_state, CallStatus::NoCall)
  ZAVC_UI_PROPERTY(bool, mic_muted, true)
  ZAVC_UI_PROPERTY(bool, call_only, false)
  ZAVC_UI_PROPERTY(bool, files_only, false)
  ZAVC_UI_PROPERTY(bool, control_granted, true)
  ZAVC_UI_PROPERTY(bool, control_enabled, true)
  ZAVC_UI_PROPERTY(bool, not_controlled, false)
  ZAVC_UI_PROPERTY(bool, protection_on, false)
  ZAVC_UI_PROPERTY(bool, protection_incomplete, false)
  ZAVC_UI_PROPERTY(zavc::ui::ShareStatus::Value, share_state, ShareStatus::Showing)
  ZAVC_UI_PROPERTY(int, quality, 1)
  ZAVC_UI_PROPERTY(int, frame_rate, 0)
  ZAVC_UI_PROPERTY(QString, session_notice, {})
  ZAVC_UI_PROPERTY(QString, source_label, QStringLiteral("Монитор"))
  ZAVC_UI_MODEL_PROPERTY(participants)
  ZAVC_UI_PROPERTY(int, participant_count, 0)
  ZAVC_UI_MODEL_PROPERTY(contacts)
  ZAVC_UI_PROPERTY(QString, received_file, {})
  // What the last received file or batch came to; the footer shows it
  // unless a session notice says more.
  ZAVC_UI_PROPERTY(QString, file_status, {})
  ZAVC_UI_PROPERTY(int, unread_chat, 0)
  ZAVC_UI_PROPERTY(bool, compact, false)
  ZAVC_UI_PROPERTY(bool, mini, false)
  ZAVC_UI_PROPERTY(double, voice_volume, 1.0)
  ZAVC_UI_PROPERTY(double, mic_gain, 1.0)
  ZAVC_UI_PROPERTY(bool, noise_suppression, true)
  ZAVC_UI_PROPERTY(bool, auto_gain, true)
  ZAVC_UI_PROPERTY(bool, echo_cancellation, true)
  ZAVC_UI_PROPERTY(bool, hotkey_hint, true)
  ZAVC_UI_PROPERTY(bool, frame_tick, false)
  ZAVC_UI_PROPERTY(double, mic_level, 0.0)
  ZAVC_UI_PROPERTY(QString, call_notice, {})
  // The add-to-call form's ID field, written as it is typed; emptied once
  // that person is called.
  ZAVC_UI_PROPERTY(QString, call_id_text, {})
  // One row per viewer, in the sessions' order, and their number.
  ZAVC_UI_MODEL_PROPERTY(viewers)
  ZAVC_UI_PROPERTY(int, viewer_line_count, 0)

  // Kept by the window.
  ZAVC_UI_PROPERTY(zavc::ui::states::PanelMenu, open_menu, PanelMenu::None)
  ZAVC_UI_PROPERTY(bool, dragging, false)
  ZAVC_UI_PROPERTY(int, tick, 0)

  // Derived: written only by recompute().
  ZAVC_UI_PROPERTY(int, panel_width, 960)
  ZAVC_UI_PROPERTY(int, panel_height, 148)
  ZAVC_UI_PROPERTY(bool, strip_shown, false)
  ZAVC_UI_PROPERTY(bool, compact_shown, false)
  ZAVC_UI_PROPERTY(bool, full_shown, true)
  // The full layout's slots with compound conditions.
  ZAVC_UI_PROPERTY(bool, take_back_shown, false)
  ZAVC_UI_PROPERTY(bool, control_switch_shown, true)
  ZAVC_UI_PROPERTY(bool, control_label_shown, true)
  ZAVC_UI_PROPERTY(bool, screen_chips_shown, true)  // source and quality
  ZAVC_UI_PROPERTY(bool, call_chips_shown, false)   // microphone, sound, participants
  ZAVC_UI_PROPERTY(bool, end_call_shown, false)
  ZAVC_UI_PROPERTY(bool, received_file_shown, false)
  ZAVC_UI_PROPERTY(bool, drop_down_shown, false)
  ZAVC_UI_PROPERTY(bool, viewer_lines_shown, false)
  // The compact layout's and the strip's.
  ZAVC_UI_PROPERTY(bool, compact_share_shown, true)
  ZAVC_UI_PROPERTY(bool, compact_control_shown, true)
  ZAVC_UI_PROPERTY(bool, strip_take_back_shown, true)
  ZAVC_UI_PROPERTY(bool, call_ends_session, false)  // a call-only call: the red chip ends the call's session
  ZAVC_UI_PROPERTY(bool, controlled_now, true)      // granted and switched on
  // Texts.
  ZAVC_UI_PROPERTY(QString, status_text, {})
  ZAVC_UI_PROPERTY(QString, subtitle_text, {})
  ZAVC_UI_PROPERTY(QString, clock_text, QStringLiteral("00:00:00"))
  ZAVC_UI_PROPERTY(QString, footer_text, {})
  ZAVC_UI_PROPERTY(QString, compact_title, {})
  ZAVC_UI_PROPERTY(QString, strip_state, {})
  ZAVC_UI_PROPERTY(QString, share_text, {})
  ZAVC_UI_PROPERTY(int, share_icon, 0)  // panel_text::ShareIcon
  ZAVC_UI_PROPERTY(QString, source_text, {})
  ZAVC_UI_PROPERTY(QString, quality_text, {})
  ZAVC_UI_PROPERTY(QString, protect_text, {})
  ZAVC_UI_PROPERTY(QString, chat_text, {})

 public:
  explicit SessionPanelFacade(QObject* parent = nullptr);

  // Opens drop-down `menu`, or closes it when it is open; then menu_changed.
  Q_INVOKABLE void toggle_menu(zavc::ui::states::PanelMenu menu);
  // The collapse chip: closes the drop-down, switches to compact, tells.
  Q_INVOKABLE void collapse();
  // The timer's second; saturates.
  Q_INVOKABLE void tick_elapsed();
  // A press on the body: asks drag_started's handler (none: no drag).
  Q_INVOKABLE bool begin_drag();
  void set_drag_guard(std::function<bool()> guard) { drag_guard_ = std::move(guard); }

 Q_SIGNALS:
  void change_source();
  void set_compact_requested(bool on);  // set_compact: the setter's name is the property's
  void disconnect_all();
  // One viewer's "Отключить": its row's key.
  void disconnect_viewer(const QString& key);
  void drag_moved(double dx, double dy);
  void drag_finished();
  void reset_position();
  void end_call();
  void hide_panel();
  void set_control_enabled_requested(bool on);
  void call_peer(const QString& id);
  void set_mic_muted_requested(bool on);
  void set_mini_requested(bool on);
  void open_chat();
  void open_downloads();
  void open_main_window();
  void menu_changed(zavc::ui::states::PanelMenu open_menu);
  void frame_rate_chosen(int value);  // set_frame_rate: the name is the property's setter
  void quality_chosen(int value);     // set_quality: the same
  void set_protection(bool on);
  void take_control_back();
  void set_showing(bool on);
  void voice_settings_changed();

 private:
  Q_SLOT void recompute();

  std::function<bool()> drag_guard_;
};

}  // namespace zavc::ui
