// The run's trusted list as the pages share it: read once by the request
// windows' area, changed by them and by the trusted-devices page, shown by
// that page and by the contacts' trust marks.
#pragma once

#include <QObject>
#include <memory>
#include <mutex>
#include <vector>

#include "zavc/account/trust.hpp"

namespace zavc::model {

class TrustedDevices : public QObject, public std::enable_shared_from_this<TrustedDevices> {
  Q_OBJECT

 public:
  // Any thread: the list; null until it was read (or without a device key).
  std::shared_ptr<account::trust::TrustList> list() const;
  // The entries now; none before the list was read.
  std::vector<account::trust::TrustedDevice> devices() const;
  // UI thread, once the list is read.
  void set_list(std::shared_ptr<account::trust::TrustList> list);
  // Any thread, after the list changed: changed() follows on the UI thread.
  void note_changed();

 Q_SIGNALS:
  void changed();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<account::trust::TrustList> list_;
};

}  // namespace zavc::model
