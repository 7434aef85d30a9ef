// The facade of the call overlay: the small frameless window that lists who
// is in the call while it runs. The controller replaces the rows on every
// refresh and flips the muted notice; the window never calls back.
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
// empty, and the notice under them.
int call_overlay_height(int rows, bool mic_off_notice);

class CallOverlayFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the call overlay's controller makes it")

  Q_PROPERTY(QAbstractItemModel* participants READ participants CONSTANT)
  ZAVC_UI_PROPERTY(bool, mic_off_notice, false)
  // The window's height: it always fits the rows and the notice.
  Q_PROPERTY(int window_height READ window_height NOTIFY window_height_changed)

 public:
  explicit CallOverlayFacade(QObject* parent = nullptr);

  QAbstractItemModel* participants() const { return rows_; }
  CallOverlayModel& rows() { return *rows_; }
  int window_height() const { return window_height_; }
  Q_SIGNAL void window_height_changed();

 private:
  void update_height();

  CallOverlayModel* rows_ = new CallOverlayModel(this);
  int window_height_ = call_overlay_height(0, false);
};

}  // namespace zavc::ui
