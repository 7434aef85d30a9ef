/*
 * Keeps one shared list pointer behind a mutex and announces a new or edited list with changed();
 * note_changed() moves that signal to the UI thread when called elsewhere.
 */
#include "model/trusted_devices.hpp"

#include "zavc/ui/post.hpp"

namespace zavc::model {

std::shared_ptr<account::trust::TrustList> TrustedDevices::list() const {
  std::lock_guard lock(mutex_);
  return list_;
}

std::vector<account::trust::TrustedDevice> TrustedDevices::devices() const {
  auto l = list();
  return l ? l->devices() : std::vector<account::trust::TrustedDevice>{};
}

void TrustedDevices::set_list(std::shared_ptr<account::trust::TrustList> list) {
  {
    std::lock_guard lock(mutex_);
    list_ = std::move(list);
  }
  // Sent after the lock is released: a directly connected slot may call list(), which takes the
  // same non-recursive mutex.
  Q_EMIT changed();
}

void TrustedDevices::note_changed() {
  if (ui::is_ui_thread()) {
    Q_EMIT changed();
    return;
  }
  // The queued job holds only a weak pointer, so it neither prolongs this object's life nor
  // signals once it is gone.
  ui::post([weak = weak_from_this()] {
    if (auto self = weak.lock()) Q_EMIT self->changed();
  });
}

}  // namespace zavc::model
