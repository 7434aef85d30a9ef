// The facade of the picture-in-picture window: the peer's screen in a small
// frameless window above the others, with hover controls. The controller
// feeds the picture and the call state; the window raises its five actions.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

// The window's size for a picture of w × h pixels: 480 wide, as high as the
// picture's shape asks, between 150 and 400 (480 × 270 with no picture).
QSize pip_window_size(int frame_width, int frame_height);

class PipWindowFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the picture-in-picture controller makes it")

  ZAVC_UI_PROPERTY(QString, peer_name, {})
  ZAVC_UI_PROPERTY(QImage, frame, {})
  ZAVC_UI_PROPERTY(int, frame_width, 0)
  ZAVC_UI_PROPERTY(int, frame_height, 0)
  ZAVC_UI_PROPERTY(bool, in_call, false)
  ZAVC_UI_PROPERTY(bool, mic_on, true)

 public:
  explicit PipWindowFacade(QObject* parent = nullptr) : QObject(parent) {}

 Q_SIGNALS:
  void return_to_session();
  void start_move();
  void start_resize();
  void toggle_mic();
  void end_call();
};

}  // namespace zavc::ui
