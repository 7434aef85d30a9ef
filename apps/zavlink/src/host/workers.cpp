// The desktop's session workers: the real capture, input and clipboard
// threads, the owner watcher and the shared-area frames.
#include "host/workers.hpp"

#include "host/capture.hpp"
#include "host/messages.hpp"
#include "host/host_state.hpp"
#include "host/session.hpp"
#include "zavc/core/log.hpp"

namespace zavc::host {

namespace {

// Destroying the object is the whole release: members go in reverse order of declaration, so the
// watch stops using the activity before this object's share of it is dropped. Keep the two fields
// in this order.
class DesktopOwnerUse final : public OwnerUse {
 public:
  DesktopOwnerUse(std::shared_ptr<OwnerActivity> activity, std::unique_ptr<OwnerWatch> watch)
      : activity_(std::move(activity)), watch_(std::move(watch)) {}

 private:
  std::shared_ptr<OwnerActivity> activity_;  // outlives the watch on it
  std::unique_ptr<OwnerWatch> watch_;
};

using ItemReceiver = std::function<void(p2p::RecvStream, std::shared_ptr<HostSession>, std::shared_ptr<HostSessions>,
                                        std::string, std::string)>;

// Keeps nothing per session: calls that need a session are given it, and the capture, input and
// clipboard threads start on that session's own `threads`, so one object can serve several
// sessions.
class DesktopWorkers final : public SessionWorkers {
 public:
  DesktopWorkers(HostState state, ItemReceiver items, bool pacing)
      : state_(std::move(state)), items_(std::move(items)), pacing_(pacing) {}

  Result<void> spawn_capture(const std::shared_ptr<HostSession>& session) override {
    // The callbacks hold the session weakly, so they do not keep it alive; once it is gone, lock()
    // gives null and a late call sends nothing.
    std::weak_ptr<HostSession> weak = session;
    CaptureCallbacks callbacks;
    callbacks.send_session_info = [weak] {
      if (auto s = weak.lock()) send_session_info(*s);
    };
    callbacks.send_share_state = [weak] {
      if (auto s = weak.lock()) send_share_state(*s);
    };
    CaptureEnv env;
    env.pacing = pacing_;
    // The host:: prefix reaches the free function; unqualified, the name would find this method
    // instead.
    return host::spawn_capture(session->threads, session->view, std::move(callbacks), std::move(env));
  }

  Result<void> spawn_input(InputReceiver events, const std::shared_ptr<HostSession>& session) override {
    InputEnv env;
    // Activity and prompts travel as raw pointers; `keeps` carries a copy of the HostState, which
    // shares ownership of both, so they stay valid while the InputEnv exists even if this object
    // goes first.
    env.activity = state_.activity.get();
    env.prompts = state_.prompts.get();
    env.keeps = std::make_shared<HostState>(state_);
    return host::spawn_input(session->threads, std::move(events), session->view, std::move(env));
  }

  Result<void> start_clipboard(const std::shared_ptr<HostSession>& session, clip::TextReceiver incoming,
                               std::shared_ptr<std::atomic<bool>> enabled,
                               std::function<void(std::string)> outgoing) override {
    if (!clip::start_clipboard_thread(session->threads, std::move(incoming), std::move(enabled), std::move(outgoing))) {
      return fail("поток не запустился");
    }
    return {};
  }

  Result<std::unique_ptr<OwnerUse>> watch_owner() override {
    // The watch is built first and then asked whether it started; on failure the unique_ptr
    // destroys it on return and the caller gets only the error.
    auto watch = std::make_unique<OwnerWatch>(*state_.activity);
    if (!watch->started()) return fail(watch->started().error());
    return std::make_unique<DesktopOwnerUse>(state_.activity, std::move(watch));
  }

  bool owner_active() override { return state_.activity->owner_active(); }

  void update_share_frames(std::span<const CaptureControl* const> sessions) override {
    host::update_share_frames(*state_.frames, sessions);
  }

  void receive_items(p2p::RecvStream stream, std::shared_ptr<HostSession> session,
                     std::shared_ptr<HostSessions> registry, std::string peer_name, std::string label) override {
    if (items_) {
      items_(std::move(stream), std::move(session), std::move(registry), std::move(peer_name), std::move(label));
    } else {
      // An empty ItemReceiver tests false; the stream is then refused explicitly rather than just
      // dropped.
      stream.stop(5);
    }
  }

 private:
  HostState state_;
  ItemReceiver items_;
  bool pacing_;
};

}  // namespace

std::shared_ptr<SessionWorkers> desktop_workers(HostState state, ItemReceiver receive_items, bool pacing) {
  return std::make_shared<DesktopWorkers>(std::move(state), std::move(receive_items), pacing);
}

}  // namespace zavc::host
