#include "ui/session_window/session_window.hpp"

#include <QMetaProperty>
#include <QSet>

#include "ui/session_window/logic.hpp"

namespace zavc::session_win {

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
                                         "header_height",
                                         "bottom_bar_height",
                                         "side_panel_width",
                                         "screen_margin",
                                         "screen_area_width",
                                         "screen_area_height",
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

SessionWindow::SessionWindow(QObject* parent) : QObject(parent) {
  const QMetaObject* meta = metaObject();
  const int slot = meta->indexOfMethod("recompute()");
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (derived_names().contains(p.name()) || !p.hasNotifySignal()) continue;
    QMetaObject::connect(this, p.notifySignalIndex(), this, slot);
  }
  recompute();
}

double SessionWindow::zoom_step(double zoom, double dy) const { return session_win::zoom_step(zoom, dy); }

void SessionWindow::recompute() {
  const bool in_call = call_only_ || call_state_ == 2;
  set_in_call(in_call);
  const bool shown = frame_width_ > 0 && watch_their_screen_ && remote_screen_state_ == 0 && !screen_detached_;
  set_remote_picture_shown(shown);
  set_can_request_control(control_requestable_ && !control_granted_ && shown && shared_window_title_.isEmpty() &&
                          !screen_not_transmitted_);
  set_control_paused(host_has_mouse_ && control_granted_ && control_enabled_ && !screen_not_transmitted_);
  set_file_buttons_hidden(compact_view_ || window_width_ < 1200);
  set_toolbar_condensed(compact_view_ || (in_call && window_width_ < 1380));
  set_status_block_compact(compact_view_ || window_width_ < 1080);
  set_side_panel_shown(!fullscreen_ && !compact_view_);

  const Geometry g = session_geometry({window_width_, window_height_, frame_width_, frame_height_, fullscreen_,
                                       compact_view_, zoom_, zoom_anchor_x_, zoom_anchor_y_});
  set_header_height(g.header_height);
  set_bottom_bar_height(g.bottom_bar_height);
  set_side_panel_width(g.side_panel_width);
  set_screen_margin(g.screen_margin);
  set_screen_area_width(g.screen_area_width);
  set_screen_area_height(g.screen_area_height);
  set_fit_width(g.fit_width);
  set_fit_height(g.fit_height);
  set_fit_scale(g.fit_scale);
  set_picture_width(g.picture_width);
  set_picture_height(g.picture_height);
  set_picture_x(g.picture_x);
  set_picture_y(g.picture_y);
  set_pan_x(g.pan_x);
  set_pan_y(g.pan_y);

  set_window_title(call_only_ ? QStringLiteral("Zavlink — звонок · ") + peer_name_
                              : QStringLiteral("Zavlink — ") + peer_name_);
  set_clock_text(QString::fromStdString(session_win::clock_text(elapsed_seconds_, header_detail_.toStdString())));
}

}  // namespace zavc::session_win
