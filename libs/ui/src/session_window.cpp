#include "zavc/ui/session_window.hpp"

#include <QMetaProperty>
#include <QSet>

#include "zavc/ui/session_geometry.hpp"

namespace zavc::ui {

namespace {

// The properties recompute() writes; every other one is an input.
const QSet<QByteArray>& derived_names() {
  static const QSet<QByteArray> names = {"in_call",
                                         "remote_picture_shown",
                                         "can_request_control",
                                         "control_paused",
                                         "file_buttons_hidden",
                                         "toolbar_condensed",
                                         "status_block_compact",
                                         "side_panel_shown",
                                         "call_in_progress",
                                         "call_session_active",
                                         "view_buttons_shown",
                                         "share_button_shown",
                                         "placeholder_shown",
                                         "call_panel_shown",
                                         "remote_screen_status_shown",
                                         "pip_toggle_shown",
                                         "detached_notice_shown",
                                         "share_chip_shown",
                                         "zoom_reset_shown",
                                         "protected_badge_shown",
                                         "view_only_card_shown",
                                         "admin_mode_button_shown",
                                         "admin_mode_bar_shown",
                                         "admin_mode_notice_shown",
                                         "time_limit_shown",
                                         "shared_window_banner_shown",
                                         "control_paused_banner_shown",
                                         "drop_hint_shown",
                                         "drop_refusal_shown",
                                         "call_participants_shown",
                                         "file_transfers_shown",
                                         "call_card_notice",
                                         "call_card_screen_toggle",
                                         "header_height",
                                         "bottom_bar_height",
                                         "side_panel_width",
                                         "screen_margin",
                                         "screen_area_width",
                                         "screen_area_height",
                                         "fit_y",
                                         "fit_width",
                                         "fit_height",
                                         "fit_scale",
                                         "picture_width",
                                         "picture_height",
                                         "picture_x",
                                         "picture_y",
                                         "pan_x",
                                         "pan_y",
                                         "window_title",
                                         "clock_text"};
  return names;
}

}  // namespace

SessionWindowFacade::SessionWindowFacade(QObject* parent) : QObject(parent) {
  const QMetaObject* meta = metaObject();
  const int slot = meta->indexOfMethod("recompute()");
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (derived_names().contains(p.name()) || !p.hasNotifySignal()) continue;
    QMetaObject::connect(this, p.notifySignalIndex(), this, slot);
  }
  // The side panel's blocks exist while their lists have rows.
  for (QAbstractItemModel* m :
       {static_cast<QAbstractItemModel*>(&call_participants_), static_cast<QAbstractItemModel*>(&file_transfers_)}) {
    connect(m, &QAbstractItemModel::rowsInserted, this, &SessionWindowFacade::recompute);
    connect(m, &QAbstractItemModel::rowsRemoved, this, &SessionWindowFacade::recompute);
    connect(m, &QAbstractItemModel::modelReset, this, &SessionWindowFacade::recompute);
  }
  recompute();
}

double SessionWindowFacade::zoom_step(double zoom, double dy) const { return ui::zoom_step(zoom, dy); }

void SessionWindowFacade::recompute() {
  const bool calling = call_state_ == CallStatus::Asking || call_state_ == CallStatus::Running;
  const bool in_call = call_only_ || call_state_ == CallStatus::Running;
  set_in_call(in_call);
  set_call_in_progress(calling);
  set_call_session_active(call_only_ && calling);
  const bool shown =
      frame_width_ > 0 && watch_their_screen_ && remote_screen_state_ == ShareStatus::Showing && !screen_detached_;
  set_remote_picture_shown(shown);
  const bool can_request =
      control_requestable_ && !control_granted_ && shown && shared_window_title_.isEmpty() && !screen_not_transmitted_;
  set_can_request_control(can_request);
  const bool paused = host_has_mouse_ && control_granted_ && control_enabled_ && !screen_not_transmitted_;
  set_control_paused(paused);
  set_file_buttons_hidden(compact_view_ || window_width_ < 1200);
  const bool condensed = compact_view_ || (in_call && window_width_ < 1380);
  set_toolbar_condensed(condensed);
  set_view_buttons_shown(!condensed || !in_call);
  set_share_button_shown(!condensed || in_call);
  set_status_block_compact(compact_view_ || window_width_ < 1080);
  set_side_panel_shown(!fullscreen_ && !compact_view_);

  // The screen area's overlays, in drawing order.
  const bool screen_area = !screen_not_transmitted_ && !call_only_ && !calling;
  set_placeholder_shown(screen_area && frame_width_ <= 0 && watch_their_screen_ &&
                        remote_screen_state_ == ShareStatus::Showing);
  set_call_panel_shown(!shown && !screen_not_transmitted_ && (call_only_ || calling));
  set_remote_screen_status_shown(screen_area && !shown &&
                                 (!watch_their_screen_ || remote_screen_state_ != ShareStatus::Showing));
  set_pip_toggle_shown(shown && !screen_detached_);
  set_detached_notice_shown(screen_detached_ && frame_width_ > 0);
  set_share_chip_shown(shown && !my_share_status_text_.isEmpty());
  set_zoom_reset_shown(shown && zoom_ > 1);
  set_protected_badge_shown(shown && peer_protected_display_);
  set_view_only_card_shown(!can_request && !input_state_text_.isEmpty() && shown && admin_mode_state_ != AdminMode::On);
  set_admin_mode_button_shown(
      admin_mode_offered_ && (input_state_ == InputApplied::LockedScreen || input_state_ == InputApplied::LoginScreen));
  set_admin_mode_bar_shown(shown && admin_mode_state_ == AdminMode::On);
  set_admin_mode_notice_shown(shown && (admin_mode_state_ == AdminMode::NeedsControl ||
                                        (admin_mode_state_ == AdminMode::Unavailable && !admin_mode_text_.isEmpty())));
  set_time_limit_shown(shown && time_limit_seconds_ >= 0 && time_limit_seconds_ <= 120);
  const bool shared_window = shown && !shared_window_title_.isEmpty();
  set_shared_window_banner_shown(shared_window);
  set_control_paused_banner_shown(paused && frame_width_ > 0);
  const bool drops_go = folders_supported_ && file_transfer_allowed_ && !screen_not_transmitted_;
  set_drop_hint_shown(files_dragged_over_ && drops_go);
  set_drop_refusal_shown(files_dragged_over_ && !drops_go);
  set_call_participants_shown(call_state_ == CallStatus::Running && call_participants_.rowCount() > 0);
  set_file_transfers_shown(file_transfers_.rowCount() > 0);
  if (!my_share_status_text_.isEmpty())
    set_call_card_notice(my_share_status_text_);
  else if (!watch_their_screen_)
    set_call_card_notice(QStringLiteral("Вы скрыли их экран — звонок продолжается"));
  else if (remote_screen_state_ == ShareStatus::Paused)
    set_call_card_notice(QStringLiteral("Демонстрация на том компьютере на паузе"));
  else
    set_call_card_notice(remote_screen_detail_);
  set_call_card_screen_toggle(screen_exchange_supported_ &&
                              (frame_width_ > 0 || remote_screen_state_ != ShareStatus::NoShare));

  // The banner of the one window shown goes above it, not over its first line.
  const SessionGeometry g = session_geometry({window_width_, window_height_, frame_width_, frame_height_, fullscreen_,
                                              compact_view_, zoom_, zoom_anchor_x_, zoom_anchor_y_, shared_window});
  set_header_height(g.header_height);
  set_bottom_bar_height(g.bottom_bar_height);
  set_side_panel_width(g.side_panel_width);
  set_screen_margin(g.screen_margin);
  set_screen_area_width(g.screen_area_width);
  set_screen_area_height(g.screen_area_height);
  set_fit_y(g.fit_y);
  set_fit_width(g.fit_width);
  set_fit_height(g.fit_height);
  set_fit_scale(g.fit_scale);
  set_picture_width(g.picture_width);
  set_picture_height(g.picture_height);
  set_picture_x(g.picture_x);
  set_picture_y(g.picture_y);
  set_pan_x(g.pan_x);
  set_pan_y(g.pan_y);

  const QString& titled = title_peer_.isEmpty() ? peer_name_ : title_peer_;
  set_window_title(call_only_ ? QStringLiteral("Zavlink — звонок · ") + titled : QStringLiteral("Zavlink — ") + titled);
  set_clock_text(QString::fromStdString(ui::clock_text(elapsed_seconds_, header_detail_.toStdString())));
}

}  // namespace zavc::ui
