// What the host sessions tell the windows, brought to the UI thread: the
// session list after every change (the registry's observer) and the session
// events (its event callback), among them the file traffic, which the file
// handlers hear too. The run installs one on the registry; each area adds
// its handlers in start(), and they run on the UI thread in the order added.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "host/session.hpp"

namespace zavc::area {

class HostUpdates : public std::enable_shared_from_this<HostUpdates> {
 public:
  using Post = std::function<bool(std::function<void()>)>;
  using SessionsHandler = std::function<void(const std::vector<host::HostSessionInfo>&)>;
  using EventHandler = std::function<void(const host::HostEvent&)>;
  using FileHandler = std::function<void(const host::FileEvent&)>;

  // `post` runs a closure on the UI thread.
  static std::shared_ptr<HostUpdates> create(Post post);

  // UI thread, before the network starts.
  void on_sessions(SessionsHandler handler) { sessions_.push_back(std::move(handler)); }
  void on_event(EventHandler handler) { events_.push_back(std::move(handler)); }
  void on_file(FileHandler handler) { files_.push_back(std::move(handler)); }

  // Sets the registry's observer and event callback to this.
  void install(host::HostSessions& registry);

  // UI thread: hands one update to every handler.
  void deliver_sessions(const std::vector<host::HostSessionInfo>& sessions) const;
  // File traffic goes to the event handlers, then to the file handlers.
  void deliver_event(const host::HostEvent& event) const;

 private:
  explicit HostUpdates(Post post) : post_(std::move(post)) {}

  Post post_;
  std::vector<SessionsHandler> sessions_;
  std::vector<EventHandler> events_;
  std::vector<FileHandler> files_;
};

}  // namespace zavc::area
