// The call view's C++ helpers for QML: the window's animation clock, which
// ticks only while an animated part holds it, and the call arithmetic.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

class QQmlEngine;
class QJSEngine;

namespace zavc::ui {

// One per window. Animated parts read `ms` in their bindings and hold the
// clock while they exist, so nothing ticks when nothing moves. Elements shown
// together read one time and so run in step.
class AnimationClock : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(double ms READ ms NOTIFY ms_changed)
  Q_PROPERTY(bool running READ running NOTIFY running_changed)

 public:
  explicit AnimationClock(QObject* parent);

  static AnimationClock* create(QQmlEngine* engine, QJSEngine* js);

  double ms() const { return ms_; }
  bool running() const { return timer_.isActive(); }
  int holders() const { return holders_; }

  Q_INVOKABLE void hold();
  Q_INVOKABLE void release();

  // Tests: stop the real time source and set the time by hand.
  void set_manual(bool manual);
  void set_ms(double ms);

 Q_SIGNALS:
  void ms_changed();
  void running_changed();

 private:
  void update_timer();
  void tick();

  QTimer timer_;
  QElapsedTimer since_;
  double base_ = 0;
  double ms_ = 0;
  int holders_ = 0;
  bool manual_ = false;
};

// The call arithmetic for QML (see call_geometry.hpp).
class CallViewMath : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // A picture's pixel size (QML cannot read a QImage's own).
  Q_INVOKABLE static QSize image_size(const QImage& image) { return image.size(); }
  Q_INVOKABLE static QString timer_text(double seconds, bool calling);
  Q_INVOKABLE static QString card_time_text(double seconds);
  Q_INVOKABLE static QString badge_text(int count);
  Q_INVOKABLE static double chat_panel_width(double view_width);
  Q_INVOKABLE static double stage_room_width(double view_width, bool fullscreen, bool chat_open);
  Q_INVOKABLE static double bar_label_width(double room_width);
  // {scale, width, height, x, y}
  Q_INVOKABLE static QVariantMap fit_picture(double area_width, double area_height, int frame_width, int frame_height,
                                             bool one_to_one);
  // {x, y, width, height}
  Q_INVOKABLE static QVariantMap zoomed_picture(double frame_width, double frame_height, double zoom, double anchor_x,
                                                double anchor_y);
  Q_INVOKABLE static double pointer_fraction(double position, double length);
  Q_INVOKABLE static double zoom_step(double zoom, double dy);
  Q_INVOKABLE static QString zoom_chip_text(double zoom);
  Q_INVOKABLE static QString stage_notice(bool own_screen, const QString& share_note, const QString& call_status);
  Q_INVOKABLE static double live_bar_factor(double clock_ms, int index, bool active);
  Q_INVOKABLE static double calling_dot_opacity(double clock_ms, int index);
  Q_INVOKABLE static double pulse_ring_diameter(double clock_ms, int index, bool calling);
  Q_INVOKABLE static double pulse_ring_opacity(double clock_ms, int index, bool calling);
  Q_INVOKABLE static double wiggle_angle(double clock_ms, bool calling);
  Q_INVOKABLE static bool pulse_lit(double clock_ms, double since_ms, bool lit_at_start);
  // The new volume, or undefined when the slider cannot move.
  Q_INVOKABLE static QVariant slider_volume(double x, double width);
  Q_INVOKABLE static QString volume_percent_text(double volume);
  Q_INVOKABLE static QPointF view_scale_popup_place(double room_width, bool fullscreen);
  Q_INVOKABLE static QPointF add_to_call_popup_place(double host_width, double host_height);
  Q_INVOKABLE static QPointF sound_popup_place(double view_width, double view_height, bool labelled);
};

}  // namespace zavc::ui
