// Presence changes to peer-list refreshes, and the periodic presence step.
#include "model/presence_feed.hpp"

#include <atomic>

#include "zavc/core/task_group.hpp"
#include "zavc/net/client_state.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::model {

// One follow's state, shared by its two loops and the jobs they post; the
// feed lets go of it at stop(), so a job still queued then does nothing.
struct PresencePacing {
  using Actions = PresenceFeed::Actions;
  using Post = PresenceFeed::Post;

  explicit PresencePacing(Post p) : post(std::move(p)) {}

  const Post post;
  // Set while a refresh job is queued: further changes post nothing.
  std::atomic<bool> refresh_queued{false};
  // UI thread only.
  PresenceFeed* feed = nullptr;
  Actions actions;
  std::shared_ptr<net::NetClient> client;
  std::uint32_t ticks = 0;

  void apply() const {
    if (feed && actions.apply_presence_update) actions.apply_presence_update();
  }
  void refresh_lists() const {
    if (!feed) return;
    if (actions.refresh_peer_lists) actions.refresh_peer_lists();
    Q_EMIT feed->changed();
  }
  void refresh() {
    refresh_queued.store(false, std::memory_order_release);
    refresh_lists();
  }
  // The 30-second step; every k_query_every-th also asks the server.
  void step() {
    if (!feed) return;
    ++ticks;
    apply();
    if (ticks % PresenceFeed::k_query_every == 0 && client) net::presence::refresh(client);
    refresh_lists();
  }
};

namespace {

// Any thread.
void queue_refresh(const std::shared_ptr<PresencePacing>& pacing) {
  if (pacing->refresh_queued.exchange(true)) return;
  // A job the UI never takes must not hold the later changes back.
  if (!pacing->post([pacing] { pacing->refresh(); })) pacing->refresh_queued.store(false);
}

core::Task<void> follow_changes(core::Watch<std::uint64_t>::Receiver changes, std::shared_ptr<PresencePacing> pacing,
                                core::Clock& clock) {
  for (;;) {
    // Named, not tested inside the condition: that form made g++ 12 lay
    // the frame out wrongly, and its first resume trapped in the test build.
    const bool more = co_await changes.changed();
    if (!more) co_return;
    queue_refresh(pacing);
    // Changes during the pause collapse into one wake-up.
    co_await clock.sleep(PresenceFeed::k_pause);
  }
}

core::Task<void> run_steps(std::shared_ptr<PresencePacing> pacing, core::Clock& clock) {
  for (;;) {
    co_await clock.sleep(PresenceFeed::k_period);
    pacing->post([pacing] { pacing->step(); });
  }
}

}  // namespace

PresenceFeed::PresenceFeed(Post post) : post_(std::move(post)) {
  if (!post_) post_ = [](std::function<void()> job) { return ui::post(std::move(job)); };
}

PresenceFeed::~PresenceFeed() { stop(); }

void PresenceFeed::follow(std::shared_ptr<net::NetClient> client, Actions actions) {
  stop();
  auto pacing = std::make_shared<PresencePacing>(post_);
  pacing->feed = this;
  pacing->actions = std::move(actions);
  pacing->client = client;
  pacing_ = pacing;
  pacing->post([pacing] { pacing->apply(); });
  tasks_ = std::make_unique<core::TaskGroup>();
  core::Clock& clock = client->clock();
  tasks_->spawn(client->executor(), follow_changes(client->presence_signal->subscribe(), pacing, clock));
  tasks_->spawn(client->executor(), run_steps(pacing, clock));
}

void PresenceFeed::stop() {
  if (tasks_) tasks_->cancel();
  tasks_.reset();
  if (!pacing_) return;
  pacing_->feed = nullptr;
  pacing_->actions = {};
  pacing_->client.reset();
  pacing_.reset();
}

}  // namespace zavc::model
