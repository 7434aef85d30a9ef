// The facade of the call overlay: the small frameless window that lists who
// is in the call while it runs. The controller replaces the rows on every
// refresh and flips the two notices; a click anywhere on the window asks
// for the call view back (the way back where no tray or taskbar is).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <tuple>

#include "zavc/ui/list_model.hpp"
#include "zavc/ui/property.hpp"

namespace zavc::ui {

// One person of the overlay: the name, or the label (the ID) while the name
// is empty, and whether they speak.
struct CallOverlayRow {
  QString label;
  QString name;
  bool speaking = false;

  bool operator==(const CallOverlayRow&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("label", &CallOverlayRow::label), field("name", &CallOverlayRow::name),
                      field("speaking", &CallOverlayRow::speaking)};
  }
};
using CallOverlayModel = RowListModel<CallOverlayRow>;

// The window's height for `rows` participants: one row's place even when
// empty, the muted notice under them, and the two lines of the way back
// last.
int call_overlay_height(int rows, bool mic_off_notice, bool back_notice = false);

class CallOverlayFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the call overlay's controller makes it")

  Q_PROPERTY(QAbstractItemModel* participants READ participants CONSTANT)
  ZAVC_UI_PROPERTY(bool, mic_off_notice, false)
  // "Звонок продолжается" and how to get back to it, while the program's
  // windows are out of view.
  ZAVC_UI_PROPERTY(bool, back_notice, false)
  // The window's height: it always fits the rows and the notice.
  Q_PROPERTY(int window_height READ window_height NOTIFY window_height_changed)

 public:
  explicit CallOverlayFacade(QObject* parent = nullptr);

  QAbstractItemModel* participants() const { return rows_; }
  CallOverlayModel& rows() { return *rows_; }
  int window_height() const { return window_height_; }
  Q_SIGNAL void window_height_changed();
  // A click on the window.
  Q_SIGNAL void clicked();

 private:
  void update_height();

  CallOverlayModel* rows_ = new CallOverlayModel(this);
  int window_height_ = call_overlay_height(0, false);
};

}  // namespace zavc::ui
