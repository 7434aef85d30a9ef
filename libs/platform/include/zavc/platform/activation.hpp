// The running copy's end of the activation socket: a second start of its
// data folder writes "open" and hears "ok" once the window was asked to
// show. Whoever else connects (the socket is the user's, and the user's
// other programs may be careless or hostile) cannot close it, fill the
// memory or keep the second start out: a request is one short line with a
// short deadline, only a few connections wait at a time (the oldest goes
// for a newer one), and accepting goes on after an error (out of
// descriptors, say) instead of closing the listener. Main thread only.
#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "zavc/core/error.hpp"

class QSocketNotifier;
class QTimer;

namespace zavc::platform {

struct ActivationLimits {
  // One request's bytes, its line feed included.
  std::size_t max_line = 64;
  // For a connection to send its line.
  std::chrono::milliseconds deadline{2000};
  // Connections waiting for their line at one time.
  std::size_t max_waiting = 16;
  // After an accept that failed, before accepting again.
  std::chrono::milliseconds pause{250};
};

class ActivationListener : public QObject {
 public:
  // Listens at `path`: a socket file nobody answers on is replaced; a live
  // listener, or a file of another kind, is an error. `on_open` runs for
  // every "open" before its "ok".
  static Result<std::unique_ptr<ActivationListener>> listen(const std::string& path, std::function<void()> on_open,
                                                            ActivationLimits limits = {});
  ~ActivationListener() override;

  // Connections accepted and waiting for their line.
  std::size_t waiting() const { return waiting_.size(); }
  // Accepts that failed since the start (tests).
  std::size_t accept_failures() const { return accept_failures_; }

 private:
  struct Waiting;
  ActivationListener(std::string path, std::function<void()> on_open, ActivationLimits limits);
  Result<void> open_socket();
  void close_socket();
  void accept_all();
  void resume();
  void read_from(std::list<Waiting>::iterator it);
  void drop(std::list<Waiting>::iterator it);

  std::string path_;
  std::function<void()> on_open_;
  ActivationLimits limits_;
  int fd_ = -1;
  // The socket file as made: a file put there by someone else is left alone.
  unsigned long long dev_ = 0, ino_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer* pause_timer_ = nullptr;
  std::list<Waiting> waiting_;  // oldest first
  std::size_t accept_failures_ = 0;
  bool failing_ = false;  // said once per run of failures
};

}  // namespace zavc::platform
