// The request side of a server session: numbers each request, queues its
// envelope for the session's writer and waits for the reply that the
// session's reader hands back under the same id. The network node owns the
// writer and reader tasks and feeds them through next_outgoing/deliver.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/messenger/engine.hpp"

namespace zavc::messenger {

class RequestChannel final : public ServerSession {
 public:
  static constexpr std::size_t k_queue_depth = 32;
  static constexpr auto k_reply_timeout = std::chrono::seconds(15);
  // Waiting for room in a full queue is bounded as well: a writer that stops
  // taking envelopes would otherwise hang every caller for ever.
  static constexpr auto k_room_timeout = std::chrono::seconds(15);

  RequestChannel(const core::Executor& ex, core::Clock& clock, std::vector<std::string> features);

  bool has_feature(std::string_view feature) const override;
  core::Task<Result<proto::RdvServerMsg>> exchange(proto::RdvClientMsg request) override;

  // The writer's side: the next envelope, nothing once closed.
  core::Task<std::optional<proto::RdvClientMsg>> next_outgoing();
  // The reader's side: false when no request waits for this id.
  bool deliver(proto::RdvServerMsg reply);
  // The session ended: every waiting request fails as a lost link.
  void close();

  void set_counter_for_tests(std::uint32_t value) { counter_.store(value); }
  std::size_t waiting() const;

 private:
  using Slot = core::Oneshot<proto::RdvServerMsg>;
  std::uint32_t draw_id();
  void forget(std::uint32_t id);

  core::Clock& clock_;
  std::vector<std::string> features_;
  std::atomic<std::uint32_t> counter_{1};
  mutable std::mutex table_mutex_;
  std::map<std::uint32_t, Slot::Sender> table_;
  core::BoundedChannel<proto::RdvClientMsg> queue_;
};

}  // namespace zavc::messenger
