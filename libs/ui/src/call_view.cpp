// The animation clock and the call arithmetic's QML face.
#include "zavc/ui/call_view.hpp"

#include <QQmlEngine>

#include "zavc/ui/call_geometry.hpp"
#include "zavc/ui/globals.hpp"
#include "zavc/ui/session_geometry.hpp"

namespace zavc::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

AnimationClock::AnimationClock(QObject* parent) : QObject(parent) {
  // About one tick per frame; the parts redraw from `ms`.
  timer_.setInterval(16);
  // Qt's default coarse timer may be off by about 5 percent, which would make the ticks uneven.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &AnimationClock::tick);
  since_.start();
}

// Every part under one window's engine gets the clock that its globals own, so their phases agree.
// An engine without globals gets a clock of its own, made without a parent.
AnimationClock* AnimationClock::create(QQmlEngine* engine, QJSEngine*) {
  if (UiGlobals* globals = UiGlobals::of(engine)) {
    AnimationClock* clock = &globals->animation_clock();
    // Must come before the return: the globals hold the clock in a unique_ptr, and a QML engine
    // that took ownership would delete it a second time.
    QJSEngine::setObjectOwnership(clock, QJSEngine::CppOwnership);
    return clock;
  }
  return new AnimationClock(nullptr);
}

// Holds are counted, so each one needs its own release; the timer stops only when the last holder
// lets go.
void AnimationClock::hold() {
  ++holders_;
  update_timer();
}

void AnimationClock::release() {
  // A release too many is ignored. A negative count would swallow the next hold and leave the
  // clock standing.
  if (holders_ > 0) --holders_;
  update_timer();
}

// In manual mode the timer stands still whatever the holders do, and time moves only through
// set_ms. Leaving it with holders present carries on from the value last set.
void AnimationClock::set_manual(bool manual) {
  manual_ = manual;
  update_timer();
}

void AnimationClock::set_ms(double ms) {
  if (ms == ms_) return;
  ms_ = ms;
  Q_EMIT ms_changed();
}

void AnimationClock::update_timer() {
  const bool run = holders_ > 0 && !manual_;
  // A second holder changes nothing here: base_ and since_ stay as they are and no signal goes
  // out. running_changed therefore marks real starts and stops only.
  if (run == timer_.isActive()) return;
  if (run) {
    // Continue from the time reached, so a part made anew keeps the phase.
    base_ = ms_;
    since_.restart();
    timer_.start();
  } else {
    timer_.stop();
  }
  Q_EMIT running_changed();
}

// Time is measured, not added up per tick, so late or dropped ticks do not slow the animation.
// Resumed at 5000, the clock reads 5032 after 32 ms, and the stopped time is left out.
void AnimationClock::tick() { set_ms(base_ + static_cast<double>(since_.elapsed())); }

QString CallViewMath::timer_text(double seconds, bool calling) {
  // The cast drops the fraction, so 59.9 still shows as 59 seconds.
  return q(call::timer_text(static_cast<std::int64_t>(seconds), calling));
}
QString CallViewMath::card_time_text(double seconds) {
  return q(call::card_time_text(static_cast<std::int64_t>(seconds)));
}
QString CallViewMath::badge_text(int count) { return q(call::badge_text(count)); }
double CallViewMath::chat_panel_width(double view_width) { return call::chat_panel_width(view_width); }
double CallViewMath::stage_room_width(double view_width, bool fullscreen, bool chat_open) {
  return call::stage_room_width(view_width, fullscreen, chat_open);
}
double CallViewMath::bar_label_width(double room_width) { return call::bar_label_width(room_width); }

QVariantMap CallViewMath::fit_picture(double area_width, double area_height, int frame_width, int frame_height,
                                      bool one_to_one) {
  const call::Fit f = call::fit_picture(area_width, area_height, frame_width, frame_height, one_to_one);
  // QML reads these values by key. A key renamed here turns into undefined there, with no compile
  // error.
  return {{"scale", f.scale}, {"width", f.width}, {"height", f.height}, {"x", f.x}, {"y", f.y}};
}

QVariantMap CallViewMath::zoomed_picture(double frame_width, double frame_height, double zoom, double anchor_x,
                                         double anchor_y) {
  const call::Rect r = call::zoomed_picture(frame_width, frame_height, zoom, anchor_x, anchor_y);
  return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

double CallViewMath::pointer_fraction(double position, double length) {
  return call::pointer_fraction(position, length);
}
// The ui:: prefix is needed: a bare zoom_step would find this method and call it without end.
double CallViewMath::zoom_step(double zoom, double dy) { return ui::zoom_step(zoom, dy); }
QString CallViewMath::zoom_chip_text(double zoom) { return q(call::zoom_chip_text(zoom)); }

QString CallViewMath::stage_notice(bool own_screen, const QString& share_note, const QString& call_status) {
  return QString::fromStdString(call::stage_notice(own_screen, share_note.toStdString(), call_status.toStdString()));
}
double CallViewMath::live_bar_factor(double clock_ms, int index, bool active) {
  return call::live_bar_factor(clock_ms, index, active);
}
double CallViewMath::calling_dot_opacity(double clock_ms, int index) {
  return call::calling_dot_opacity(clock_ms, index);
}
// Diameter and opacity come from separate calls to the same function, so a ring needs the same
// clock_ms, index and calling in both to look right.
double CallViewMath::pulse_ring_diameter(double clock_ms, int index, bool calling) {
  return call::pulse_ring(clock_ms, index, calling).diameter;
}
double CallViewMath::pulse_ring_opacity(double clock_ms, int index, bool calling) {
  return call::pulse_ring(clock_ms, index, calling).opacity;
}
double CallViewMath::wiggle_angle(double clock_ms, bool calling) { return call::wiggle_angle(clock_ms, calling); }
bool CallViewMath::pulse_lit(double clock_ms, double since_ms, bool lit_at_start) {
  return call::pulse_lit(clock_ms, since_ms, lit_at_start);
}
QVariant CallViewMath::slider_volume(double x, double width) {
  const std::optional<double> v = call::slider_volume(x, width);
  // A track no wider than 16 has no travel; the invalid QVariant reaches QML as undefined, which
  // the caller must tell apart from volume 0.
  return v ? QVariant(*v) : QVariant();
}
QString CallViewMath::volume_percent_text(double volume) {
  return q(call::volume_percent_text(static_cast<float>(volume)));
}

QPointF CallViewMath::view_scale_popup_place(double room_width, bool fullscreen) {
  const call::Point p = call::view_scale_popup_place(room_width, fullscreen);
  return {p.x, p.y};
}
QPointF CallViewMath::add_to_call_popup_place(double host_width, double host_height) {
  const call::Point p = call::add_to_call_popup_place(host_width, host_height);
  return {p.x, p.y};
}
QPointF CallViewMath::sound_popup_place(double view_width, double view_height, bool labelled) {
  const call::Point p = call::sound_popup_place(view_width, view_height, labelled);
  return {p.x, p.y};
}

}  // namespace zavc::ui
