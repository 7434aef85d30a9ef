#include "zavc/ui/call_overlay.hpp"

#include <algorithm>

namespace zavc::ui {

int call_overlay_height(int rows, bool mic_off_notice, bool back_notice) {
  // A 36-high row and its spacing, the padding above and below, the
  // 24-high notice with its spacing and the 36-high two lines with theirs.
  return std::max(rows, 1) * 38 + 12 + (mic_off_notice ? 26 : 0) + (back_notice ? 38 : 0);
}

CallOverlayFacade::CallOverlayFacade(QObject* parent) : QObject(parent) {
  connect(rows_, &QAbstractItemModel::rowsInserted, this, &CallOverlayFacade::update_height);
  connect(rows_, &QAbstractItemModel::rowsRemoved, this, &CallOverlayFacade::update_height);
  connect(rows_, &QAbstractItemModel::modelReset, this, &CallOverlayFacade::update_height);
  connect(this, &CallOverlayFacade::mic_off_notice_changed, this, &CallOverlayFacade::update_height);
  connect(this, &CallOverlayFacade::back_notice_changed, this, &CallOverlayFacade::update_height);
}

void CallOverlayFacade::update_height() {
  const int h = call_overlay_height(rows_->size(), mic_off_notice(), back_notice());
  if (h == window_height_) return;
  window_height_ = h;
  Q_EMIT window_height_changed();
}

}  // namespace zavc::ui
