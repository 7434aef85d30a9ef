// The maths of the pages' overlay scroll bar (PageScrollBar). Offsets are the
// content's position relative to the page's top: 0 at the start, negative
// when scrolled down.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace zavc::ui {

// The thumb: the visible share of the track, never shorter than 36.
double scroll_thumb_length(double track, double visible, double content);
// Where the thumb starts on the track for a content offset.
double scroll_thumb_offset(double track, double thumb, double range, double offset);
// A click at `y` on the track: one page (90 % of the visible height) up
// above the thumb, down below it, never past either end; on the thumb nothing.
double scroll_page_click(double y, double thumb_offset, double thumb, double offset, double visible, double content);
// The content offset for the thumb dragged by `delta` from where it is now.
double scroll_drag_offset(double track, double thumb, double range, double thumb_offset, double delta);

// The same for QML (`UiScroll.thumb_length(...)`).
class UiScroll : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE double thumb_length(double track, double visible, double content) const {
    return scroll_thumb_length(track, visible, content);
  }
  Q_INVOKABLE double thumb_offset(double track, double thumb, double range, double offset) const {
    return scroll_thumb_offset(track, thumb, range, offset);
  }
  Q_INVOKABLE double page_click(double y, double thumb_offset, double thumb, double offset, double visible,
                                double content) const {
    return scroll_page_click(y, thumb_offset, thumb, offset, visible, content);
  }
  Q_INVOKABLE double drag_offset(double track, double thumb, double range, double thumb_offset, double delta) const {
    return scroll_drag_offset(track, thumb, range, thumb_offset, delta);
  }
};

}  // namespace zavc::ui
