// Presence as the run's pages share it: the messenger keeps the watch list
// and hears the server's answers; the feed paces the client's presence
// changes into peer-list refreshes and runs the 30-second presence step.
// Every page that shows presence (the recent computers, the contacts, the
// chats) follows `changed`.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace zavc::core {
class TaskGroup;
}
namespace zavc::net {
class NetClient;
}

namespace zavc::model {

struct PresencePacing;

class PresenceFeed : public QObject {
  Q_OBJECT

 public:
  // The messenger's two steps, run on the UI thread.
  struct Actions {
    // Hands visibility, allowed list and watch list to presence.
    std::function<void()> apply_presence_update;
    // Rebuilds the chat list; `changed` follows for the other pages.
    std::function<void()> refresh_peer_lists;
  };
  // Runs a job on the UI thread; false when it was dropped.
  using Post = std::function<bool(std::function<void()>)>;

  static constexpr auto k_period = std::chrono::seconds(30);
  static constexpr std::uint32_t k_query_every = 20;
  static constexpr auto k_pause = std::chrono::milliseconds(300);

  // `post` is ui::post unless a test queues the jobs itself.
  explicit PresenceFeed(Post post = {});
  ~PresenceFeed() override;

  // UI thread: posts one apply step, then turns the client's presence
  // changes into refreshes (one queued at a time, a pause after each) and
  // runs the step every k_period on the client's clock, every
  // k_query_every-th also asking the server. A second call replaces the first.
  void follow(std::shared_ptr<net::NetClient> client, Actions actions);
  // UI thread: the pacing ends; jobs already queued do nothing.
  void stop();

 Q_SIGNALS:
  void changed();

 private:
  Post post_;
  std::shared_ptr<PresencePacing> pacing_;
  std::unique_ptr<core::TaskGroup> tasks_;
};

}  // namespace zavc::model
