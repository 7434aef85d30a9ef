// The call-state global of a window: everything the call screen shows about
// the current call, and the actions it asks of the call controller. The
// controller reaches the main window's instance through MainWindow::ui_state,
// sets the properties and connects to the action signals once; QML reads
// `UiState.x` and raises `UiState.hang_up()`.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QImage>
#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/session_window_states.hpp"
#include "zavc/ui/states.hpp"

class QQmlEngine;
class QJSEngine;

namespace zavc::ui {

class UiState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  ZAVC_UI_PROPERTY(bool, mic_auto_gain, true)
  ZAVC_UI_PROPERTY(float, stage_height, 0)
  ZAVC_UI_PROPERTY(float, stage_width, 0)
  ZAVC_UI_PROPERTY(bool, can_add_participant, true)
  ZAVC_UI_PROPERTY(bool, can_request_control, false)
  ZAVC_UI_PROPERTY(bool, can_share_screen, true)
  ZAVC_UI_PROPERTY(bool, chat_available, true)
  ZAVC_UI_PROPERTY(bool, chat_panel_open, true)
  ZAVC_UI_PROPERTY(zavc::ui::states::ChatTab, chat_tab, states::ChatTab::Messages)
  Q_PROPERTY(QAbstractItemModel* invite_candidates READ invite_candidates_model CONSTANT)
  ZAVC_UI_PROPERTY(bool, controlling_peer, false)
  ZAVC_UI_PROPERTY(zavc::ui::ControlRequest::Value, control_request_state, ControlRequest::Idle)
  ZAVC_UI_PROPERTY(bool, header_flag, false)
  ZAVC_UI_PROPERTY(QString, chat_draft, {})
  ZAVC_UI_PROPERTY(bool, file_drop_armed, false)
  ZAVC_UI_PROPERTY(bool, echo_cancel, true)
  Q_PROPERTY(QAbstractItemModel* call_files READ call_files_model CONSTANT)
  ZAVC_UI_PROPERTY(bool, call_files_available, true)
  // Why files are not available in the call (shown after "недоступны: ").
  ZAVC_UI_PROPERTY(QString, call_files_note, QStringLiteral("у собеседника старая версия"))
  ZAVC_UI_PROPERTY(zavc::ui::states::VideoFit, video_fit_mode, states::VideoFit::Window)
  ZAVC_UI_PROPERTY(QImage, peer_frame, {})
  Q_PROPERTY(int peer_frame_height READ peer_frame_height WRITE set_peer_frame_height NOTIFY peer_frame_height_changed)
  Q_PROPERTY(int peer_frame_width READ peer_frame_width WRITE set_peer_frame_width NOTIFY peer_frame_width_changed)
  ZAVC_UI_PROPERTY(bool, full_screen, false)
  ZAVC_UI_PROPERTY(bool, preview_ready, false)
  ZAVC_UI_PROPERTY(QString, peer_initials, QStringLiteral("?"))
  ZAVC_UI_PROPERTY(QString, info_text, {})
  // A message of the add-to-call form; empty hides it.
  ZAVC_UI_PROPERTY(QString, invite_status, {})
  ZAVC_UI_PROPERTY(bool, stage_flag, false)
  ZAVC_UI_PROPERTY(bool, call_button_labels, false)
  Q_PROPERTY(QAbstractItemModel* call_messages READ call_messages_model CONSTANT)
  ZAVC_UI_PROPERTY(float, mic_gain, 1.0f)
  ZAVC_UI_PROPERTY(float, mic_level, 0)
  ZAVC_UI_PROPERTY(bool, mic_on, true)
  ZAVC_UI_PROPERTY(QString, peer_name, {})
  ZAVC_UI_PROPERTY(bool, noise_suppression, true)
  ZAVC_UI_PROPERTY(QString, note_text, {})
  ZAVC_UI_PROPERTY(bool, control_flag, false)
  ZAVC_UI_PROPERTY(QString, peer_detail, {})
  ZAVC_UI_PROPERTY(bool, peer_online, false)
  ZAVC_UI_PROPERTY(QString, peer_status_text, {})
  Q_PROPERTY(QAbstractItemModel* participants READ participants_model CONSTANT)
  ZAVC_UI_PROPERTY(QImage, share_preview, {})
  ZAVC_UI_PROPERTY(bool, session_flag, false)
  ZAVC_UI_PROPERTY(bool, stage_tint, false)
  ZAVC_UI_PROPERTY(QString, route_text, QStringLiteral("через сервер"))
  ZAVC_UI_PROPERTY(QString, verification_code, {})
  ZAVC_UI_PROPERTY(int, call_seconds, 0)
  ZAVC_UI_PROPERTY(QString, share_note, {})
  ZAVC_UI_PROPERTY(QString, shared_source_name, {})
  ZAVC_UI_PROPERTY(QString, peer_share_caption, {})
  ZAVC_UI_PROPERTY(bool, sharing_screen, false)
  ZAVC_UI_PROPERTY(bool, peer_speaking, false)
  ZAVC_UI_PROPERTY(zavc::ui::states::CallPhase, call_phase, CallPhase::None)
  ZAVC_UI_PROPERTY(QString, link_status, QStringLiteral("Связь установлена"))
  ZAVC_UI_PROPERTY(bool, link_indicator, true)
  ZAVC_UI_PROPERTY(int, unread_chat_count, 0)
  ZAVC_UI_PROPERTY(float, volume, 1.0f)
  ZAVC_UI_PROPERTY(float, stage_zoom, 1.0f)
  ZAVC_UI_PROPERTY(float, stage_pan_x, 0.5f)
  ZAVC_UI_PROPERTY(float, stage_pan_y, 0.5f)

 public:
  // No default constructor: QML must take the window's instance from create().
  explicit UiState(QObject* parent);
  ~UiState() override;

  // The instance of the window that owns `engine` (QML singleton factory).
  static UiState* create(QQmlEngine* engine, QJSEngine* js);

  // Negative sizes are stored as 0.
  int peer_frame_width() const { return peer_frame_width_; }
  int peer_frame_height() const { return peer_frame_height_; }
  void set_peer_frame_width(int value);
  void set_peer_frame_height(int value);

  CallInviteModel& invite_candidates() { return invite_candidates_; }
  CallChatModel& call_files() { return call_files_; }
  CallChatModel& call_messages() { return call_messages_; }
  CallParticipantModel& participants() { return participants_; }

  // The stage's pointer, in fractions of the picture: clamped to 0…1, then
  // raised as stage_pointer_moved.
  Q_INVOKABLE void move_stage_pointer(float x, float y);

  // ---- Actions of the call screen ----
  Q_SIGNAL void add_participant();
  Q_SIGNAL void chat_attach();
  Q_SIGNAL void chat_panel_toggled(bool open);  // the panel is now open
  Q_SIGNAL void hang_up();
  Q_SIGNAL void full_screen_toggled(bool full);
  Q_SIGNAL void invite(const QString& id);  // the ID to add
  Q_SIGNAL void mic_toggled(bool on);       // the microphone is now on
  Q_SIGNAL void open_files_folder();
  // button (1 left, 2 right, 3 middle, 0 cancelled), pressed
  Q_SIGNAL void stage_pointer_button(int button, bool pressed);
  Q_SIGNAL void stage_pointer_moved(float x, float y);  // fractions 0..1 of the picture
  Q_SIGNAL void stage_pointer_scrolled(float dx, float dy);
  Q_SIGNAL void request_control();
  Q_SIGNAL void release_control();
  Q_SIGNAL void send_chat(const QString& text);
  Q_SIGNAL void share_screen_toggled();
  Q_SIGNAL void call_control_action();
  Q_SIGNAL void voice_setting_changed();

 Q_SIGNALS:
  void peer_frame_width_changed();
  void peer_frame_height_changed();

 private:
  QAbstractItemModel* invite_candidates_model() { return &invite_candidates_; }
  QAbstractItemModel* call_files_model() { return &call_files_; }
  QAbstractItemModel* call_messages_model() { return &call_messages_; }
  QAbstractItemModel* participants_model() { return &participants_; }

  int peer_frame_width_ = 0;
  int peer_frame_height_ = 0;
  CallInviteModel invite_candidates_;
  CallChatModel call_files_;
  CallChatModel call_messages_;
  CallParticipantModel participants_;
};

}  // namespace zavc::ui
