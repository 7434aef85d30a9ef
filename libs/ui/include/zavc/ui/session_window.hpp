// The facade of the viewer's session window: every property the window
// shows, the values it derives from them (regions, fitted and zoomed picture,
// which of its parts exist) and the callbacks it raises. QML reads the
// properties and raises the callbacks; the window's controller writes the
// properties and handles the callbacks.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include "zavc/ui/property.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/session_window_states.hpp"

namespace zavc::ui {

class SessionWindowFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the session window's controller makes it")

  // Connection, identity and statistics.
  ZAVC_UI_PROPERTY(QString, peer_name, {})
  ZAVC_UI_PROPERTY(QString, header_detail, {})
  // The peer as the title names it (the book's name and the ID); peer_name when empty.
  ZAVC_UI_PROPERTY(QString, title_peer, {})
  ZAVC_UI_PROPERTY(QString, verification_code, {})
  ZAVC_UI_PROPERTY(QString, connection_text, QStringLiteral("Соединение устанавливается"))
  ZAVC_UI_PROPERTY(bool, connection_warning, false)
  ZAVC_UI_PROPERTY(QString, link_details, {})
  ZAVC_UI_PROPERTY(QString, fps_text, QStringLiteral("—"))
  ZAVC_UI_PROPERTY(QString, bitrate_text, QStringLiteral("—"))
  ZAVC_UI_PROPERTY(QString, latency_text, QStringLiteral("—"))
  ZAVC_UI_PROPERTY(QString, resolution_text, QStringLiteral("—"))

  // Remote screen and view mode.
  ZAVC_UI_PROPERTY(QImage, remote_frame, {})
  ZAVC_UI_PROPERTY(int, frame_width, 0)
  ZAVC_UI_PROPERTY(int, frame_height, 0)
  ZAVC_UI_PROPERTY(bool, watch_their_screen, true)
  ZAVC_UI_PROPERTY(zavc::ui::ShareStatus::Value, remote_screen_state, ShareStatus::Showing)
  ZAVC_UI_PROPERTY(QString, remote_screen_detail, {})
  ZAVC_UI_PROPERTY(QString, shared_window_title, {})
  ZAVC_UI_PROPERTY(QString, screen_placeholder_text, QStringLiteral("Ждём изображение…"))
  ZAVC_UI_PROPERTY(bool, screen_detached, false)
  ZAVC_UI_PROPERTY(bool, fullscreen, false)
  ZAVC_UI_PROPERTY(bool, compact_view, false)
  ZAVC_UI_PROPERTY(bool, screen_not_transmitted, false)
  ZAVC_UI_PROPERTY(bool, peer_protected_display, false)

  // Control, administrator mode and permissions.
  ZAVC_UI_PROPERTY(bool, control_requestable, false)
  ZAVC_UI_PROPERTY(bool, control_granted, false)
  ZAVC_UI_PROPERTY(bool, control_enabled, true)
  ZAVC_UI_PROPERTY(zavc::ui::ControlRequest::Value, control_request_state, ControlRequest::Idle)
  ZAVC_UI_PROPERTY(QString, control_status_text, {})
  ZAVC_UI_PROPERTY(bool, host_has_mouse, false)
  ZAVC_UI_PROPERTY(zavc::ui::InputApplied::Value, input_state, InputApplied::Applied)
  ZAVC_UI_PROPERTY(QString, input_state_text, {})
  ZAVC_UI_PROPERTY(bool, admin_mode_offered, false)
  ZAVC_UI_PROPERTY(zavc::ui::AdminMode::Value, admin_mode_state, AdminMode::Unavailable)
  ZAVC_UI_PROPERTY(QString, admin_mode_text, {})
  ZAVC_UI_PROPERTY(bool, clipboard_allowed, false)
  ZAVC_UI_PROPERTY(bool, clipboard_sync_on, true)
  ZAVC_UI_PROPERTY(QString, clipboard_status_text, {})
  ZAVC_UI_PROPERTY(int, time_limit_seconds, -1)
  ZAVC_UI_PROPERTY(int, time_limit_aux, 0)

  // Call and sound.
  ZAVC_UI_PROPERTY(bool, call_only, false)
  ZAVC_UI_PROPERTY(zavc::ui::CallStatus::Value, call_state, CallStatus::NoCall)
  ZAVC_UI_PROPERTY(QString, call_status_line, {})
  ZAVC_UI_PROPERTY(QString, call_status_text, {})
  ZAVC_UI_PROPERTY(bool, calls_supported, false)
  ZAVC_UI_PROPERTY(bool, mic_on, true)
  ZAVC_UI_PROPERTY(bool, remote_sound_on, false)
  ZAVC_UI_PROPERTY(QString, sound_status_text, QStringLiteral("Скоро"))
  // The call's sound settings, two-way with the sound pop-up.
  ZAVC_UI_PROPERTY(double, voice_mic_gain, 1.0)
  ZAVC_UI_PROPERTY(double, voice_volume, 1.0)
  ZAVC_UI_PROPERTY(double, voice_pc_volume, 1.0)
  ZAVC_UI_PROPERTY(bool, voice_noise, true)
  ZAVC_UI_PROPERTY(bool, voice_agc, true)
  ZAVC_UI_PROPERTY(bool, voice_echo, true)
  ZAVC_UI_PROPERTY(double, voice_level, 0)
  // The ID typed into the add-to-call form.
  ZAVC_UI_PROPERTY(QString, invite_id_text, {})
  // The call's participants (CallParticipantModel) and the people who can be
  // added (CallInviteModel).
  Q_PROPERTY(QAbstractItemModel* call_participants READ call_participants_model CONSTANT)
  Q_PROPERTY(QAbstractItemModel* invite_candidates READ invite_candidates_model CONSTANT)

  // Files and chat.
  ZAVC_UI_PROPERTY(bool, file_transfer_allowed, false)
  ZAVC_UI_PROPERTY(bool, folders_supported, false)
  ZAVC_UI_PROPERTY(QString, files_status_text, QStringLiteral("Не разрешено"))
  ZAVC_UI_PROPERTY(bool, files_dragged_over, false)
  // One row per running or finished transfer (FileTransferModel).
  Q_PROPERTY(QAbstractItemModel* file_transfers READ file_transfers_model CONSTANT)
  ZAVC_UI_PROPERTY(bool, file_transfers_shown, false)
  ZAVC_UI_PROPERTY(bool, chat_available, false)
  // The chat rows (ChatMessageModel), set once before the window is built.
  Q_PROPERTY(QObject* chat_messages READ chat_messages CONSTANT)
  ZAVC_UI_PROPERTY(bool, chat_input_focused, false)

  // Monitors, quality and this computer's own screen.
  ZAVC_UI_PROPERTY(QStringList, monitors, {})
  ZAVC_UI_PROPERTY(QStringList, monitor_notes, {})
  ZAVC_UI_PROPERTY(int, selected_monitor, 0)
  ZAVC_UI_PROPERTY(int, quality_preset, 1)
  ZAVC_UI_PROPERTY(int, frame_rate_cap, 0)
  ZAVC_UI_PROPERTY(bool, high_frame_rates, false)
  ZAVC_UI_PROPERTY(bool, screen_exchange_supported, false)
  // This window can show this computer's screen to its peer: it is open and
  // knows the peer's key, and the run shows screens back. The controller
  // clears it where it cannot; the show-my-screen buttons are inert then.
  ZAVC_UI_PROPERTY(bool, my_screen_shareable, true)
  ZAVC_UI_PROPERTY(bool, sharing_my_screen, false)
  ZAVC_UI_PROPERTY(bool, peer_controls_my_screen, false)
  ZAVC_UI_PROPERTY(QString, my_share_status_text, {})

  // View state owned by the window.
  ZAVC_UI_PROPERTY(double, zoom, 1.0)
  ZAVC_UI_PROPERTY(double, zoom_anchor_x, 0.5)
  ZAVC_UI_PROPERTY(double, zoom_anchor_y, 0.5)
  ZAVC_UI_PROPERTY(int, elapsed_seconds, 0)
  ZAVC_UI_PROPERTY(double, window_width, 1280)
  ZAVC_UI_PROPERTY(double, window_height, 800)

  // Derived: written only by recompute().
  ZAVC_UI_PROPERTY(bool, in_call, false)
  ZAVC_UI_PROPERTY(bool, remote_picture_shown, false)
  ZAVC_UI_PROPERTY(bool, can_request_control, false)
  ZAVC_UI_PROPERTY(bool, control_paused, false)
  ZAVC_UI_PROPERTY(bool, file_buttons_hidden, false)
  ZAVC_UI_PROPERTY(bool, toolbar_condensed, false)
  ZAVC_UI_PROPERTY(bool, status_block_compact, false)
  ZAVC_UI_PROPERTY(bool, side_panel_shown, true)
  // Which of the window's conditional parts exist (their Loaders' `active`).
  ZAVC_UI_PROPERTY(bool, call_in_progress, false)     // asking or running
  ZAVC_UI_PROPERTY(bool, call_session_active, false)  // a call-only session whose call is in progress
  ZAVC_UI_PROPERTY(bool, view_buttons_shown, true)    // monitors, quality, their sound
  ZAVC_UI_PROPERTY(bool, share_button_shown, true)
  ZAVC_UI_PROPERTY(bool, placeholder_shown, true)
  ZAVC_UI_PROPERTY(bool, call_panel_shown, false)
  ZAVC_UI_PROPERTY(bool, remote_screen_status_shown, false)
  ZAVC_UI_PROPERTY(bool, pip_toggle_shown, false)
  ZAVC_UI_PROPERTY(bool, detached_notice_shown, false)
  ZAVC_UI_PROPERTY(bool, share_chip_shown, false)
  ZAVC_UI_PROPERTY(bool, zoom_reset_shown, false)
  ZAVC_UI_PROPERTY(bool, protected_badge_shown, false)
  ZAVC_UI_PROPERTY(bool, view_only_card_shown, false)
  ZAVC_UI_PROPERTY(bool, admin_mode_button_shown, false)
  ZAVC_UI_PROPERTY(bool, admin_mode_bar_shown, false)
  ZAVC_UI_PROPERTY(bool, admin_mode_notice_shown, false)
  ZAVC_UI_PROPERTY(bool, time_limit_shown, false)
  ZAVC_UI_PROPERTY(bool, shared_window_banner_shown, false)
  ZAVC_UI_PROPERTY(bool, control_paused_banner_shown, false)
  ZAVC_UI_PROPERTY(bool, drop_hint_shown, false)
  ZAVC_UI_PROPERTY(bool, drop_refusal_shown, false)
  ZAVC_UI_PROPERTY(bool, call_participants_shown, false)
  // The call card: its amber notice and whether it offers to watch or hide their screen.
  ZAVC_UI_PROPERTY(QString, call_card_notice, {})
  ZAVC_UI_PROPERTY(bool, call_card_screen_toggle, false)
  ZAVC_UI_PROPERTY(double, header_height, 64)
  ZAVC_UI_PROPERTY(double, bottom_bar_height, 36)
  ZAVC_UI_PROPERTY(double, side_panel_width, 280)
  ZAVC_UI_PROPERTY(double, screen_margin, 20)
  ZAVC_UI_PROPERTY(double, screen_area_width, 0)
  ZAVC_UI_PROPERTY(double, screen_area_height, 0)
  ZAVC_UI_PROPERTY(double, fit_y, 20)
  ZAVC_UI_PROPERTY(double, fit_width, 0)
  ZAVC_UI_PROPERTY(double, fit_height, 0)
  ZAVC_UI_PROPERTY(double, fit_scale, 0)
  ZAVC_UI_PROPERTY(double, picture_width, 0)
  ZAVC_UI_PROPERTY(double, picture_height, 0)
  ZAVC_UI_PROPERTY(double, picture_x, 0)
  ZAVC_UI_PROPERTY(double, picture_y, 0)
  ZAVC_UI_PROPERTY(double, pan_x, 0)
  ZAVC_UI_PROPERTY(double, pan_y, 0)
  ZAVC_UI_PROPERTY(QString, window_title, {})
  ZAVC_UI_PROPERTY(QString, clock_text, QStringLiteral("00:00:00"))

 public:
  explicit SessionWindowFacade(QObject* parent = nullptr);

  QObject* chat_messages() const { return chat_messages_; }
  void set_chat_messages(QAbstractItemModel* model) { chat_messages_ = model; }
  CallParticipantModel& call_participants() { return call_participants_; }
  CallInviteModel& invite_candidates() { return invite_candidates_; }
  FileTransferModel& file_transfers() { return file_transfers_; }

  // Opens the add-to-call pop-up (closing one already open).
  void open_add_to_call_popup() { Q_EMIT add_to_call_popup_opened(); }

  // Ctrl+wheel over the picture: the next zoom for a wheel delta.
  Q_INVOKABLE double zoom_step(double zoom, double dy) const;

 Q_SIGNALS:
  // Callbacks raised by the window (the controller connects its handlers).
  void disconnect();
  void fullscreen_requested(bool on);  // the set_fullscreen callback; the name is the property's setter
  void control_toggled(bool on);
  void request_control();
  void request_admin_mode();
  void send_ctrl_alt_del();
  void exit_admin_mode();
  void extend_session();
  void pointer_moved(double x, double y);
  void mouse_button(int button, bool pressed);
  void wheel_scrolled(double dx, double dy);
  void watch_their_screen_toggled(bool on);
  void screen_share_clicked();
  void change_shared_source();
  void take_control_back();
  void call_button_clicked();
  void mic_toggled(bool on);
  void remote_sound_toggled(bool on);
  void save_voice_settings();
  void add_participant();
  void invite_by_id(const QString& id);
  void choose_monitor(int index);
  void choose_quality(int index);
  void choose_frame_rate(int index);
  void clipboard_sync_toggled(bool on);
  void compact_view_toggled(bool on);
  void pick_files();
  void pick_folder();
  void open_received_folder();
  // "Отменить" on the transfer row of that key.
  void cancel_transfer(int key);
  void send_chat_message(const QString& text);
  void open_main_window();
  void toggle_screen_window();
  // To the window: the controller opens the add-to-call pop-up.
  void add_to_call_popup_opened();
  // To the window: the chat list shows its newest line.
  void scroll_chat_to_end();

 private:
  Q_SLOT void recompute();

  QAbstractItemModel* call_participants_model() { return &call_participants_; }
  QAbstractItemModel* invite_candidates_model() { return &invite_candidates_; }
  QAbstractItemModel* file_transfers_model() { return &file_transfers_; }

  QAbstractItemModel* chat_messages_ = nullptr;
  CallParticipantModel call_participants_;
  CallInviteModel invite_candidates_;
  FileTransferModel file_transfers_;
};

}  // namespace zavc::ui
