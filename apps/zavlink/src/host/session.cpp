// The registry of host sessions and its small accessors.
#include "host/session.hpp"

#include <cstdio>

#include "zavc/p2p/key.hpp"

namespace zavc::host {

namespace {

constexpr auto k_note_life = std::chrono::seconds(120);

class NoCalls final : public CallPort {
 public:
  bool mic_muted() override { return true; }
  void add_listener(std::function<void()>) override {}
  void call_started(SessionCall& call) override { call.state = k_call_failed; }
  void call_ended(SessionCall& call) override {
    call.link.reset();
    call.state = k_call_none;
  }
  void set_identity(SessionCall&) override {}
  void set_participants(SessionCall&, const std::vector<wire::CallPeer>&) override {}
  void set_names(SessionCall&, const std::vector<std::string>&) override {}
  Result<void> start_computer_sound(SessionCall&) override { return fail("звонки недоступны"); }
  void feed_audio(SessionCall&, std::uint8_t, std::uint16_t, std::span<const std::uint8_t>) override {}
};

}  // namespace

std::shared_ptr<CallPort> no_calls() { return std::make_shared<NoCalls>(); }

std::string key_hex(const Key32& key) { return p2p::key_hex(key); }

HostSession::HostSession(Setup s)
    : rights(s.rights),
      trusted(s.trusted),
      viewer_key(s.viewer_key),
      id(s.id),
      created((s.clock ? s.clock : &core::system_clock())->now()),
      view(std::make_shared<CaptureControl>(std::move(s.monitors))),
      clock_(s.clock ? s.clock : &core::system_clock()) {}

void HostSession::restart_deadline_locked(core::Duration limit) {
  auto at = clock().now() + limit;
  if (!trusted) at = std::min(at, created + std::chrono::hours(8));
  deadline = SessionDeadline{at, limit};
}

bool HostSession::send_input(InputEvent event) {
  std::lock_guard lock(input_mutex);
  if (!input) return false;
  return input->send(std::move(event));
}

HostSessions::HostSessions(HostEnv env) : env_(std::move(env)) {
  if (!env_.clock) env_.clock = &core::system_clock();
  if (!env_.calls) env_.calls = no_calls();
  if (!env_.workers) env_.workers = desktop_workers();
  if (!env_.monitors) env_.monitors = [] { return macos::monitor_choices(); };
  if (!env_.print) {
    env_.print = [](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    };
  }
}

std::shared_ptr<HostSessions> HostSessions::create(HostEnv env) {
  return std::make_shared<HostSessions>(std::move(env));
}

void HostSessions::print(std::string_view text) const { env_.print(text); }

void HostSessions::set_observer(Observer observer) {
  std::lock_guard lock(observer_mutex_);
  observer_ = std::move(observer);
}

void HostSessions::set_event_callback(EventCallback callback) {
  std::lock_guard lock(event_mutex_);
  event_callback_ = callback ? std::make_shared<EventCallback>(std::move(callback)) : nullptr;
}

void HostSessions::set_call_hook(QuestionHook hook) {
  std::lock_guard lock(hooks_mutex_);
  call_hook_ = hook ? std::make_shared<QuestionHook>(std::move(hook)) : nullptr;
}

void HostSessions::set_control_hook(QuestionHook hook) {
  std::lock_guard lock(hooks_mutex_);
  control_hook_ = hook ? std::make_shared<QuestionHook>(std::move(hook)) : nullptr;
}

std::optional<QuestionHook> HostSessions::call_hook() const {
  std::lock_guard lock(hooks_mutex_);
  if (!call_hook_) return std::nullopt;
  return *call_hook_;
}

void HostSessions::set_files_hook(FilesHook hook) {
  std::lock_guard lock(hooks_mutex_);
  files_hook_ = hook ? std::make_shared<FilesHook>(std::move(hook)) : nullptr;
}

std::optional<FilesHook> HostSessions::files_hook() const {
  std::lock_guard lock(hooks_mutex_);
  if (!files_hook_) return std::nullopt;
  return *files_hook_;
}

std::atomic<std::uint32_t>& admin_sessions() {
  static std::atomic<std::uint32_t> count{0};
  return count;
}

std::atomic<std::uint32_t>& control_request_cooldown_ms() {
  static std::atomic<std::uint32_t> ms{10000};
  return ms;
}

std::optional<QuestionHook> HostSessions::control_hook() const {
  std::lock_guard lock(hooks_mutex_);
  if (!control_hook_) return std::nullopt;
  return *control_hook_;
}

void HostSessions::set_runtime(core::Executor ex, std::shared_ptr<net::gate::Gate> gate) {
  std::lock_guard lock(runtime_mutex_);
  runtime_ = std::move(ex);
  gate_ = std::move(gate);
}

std::optional<core::Executor> HostSessions::runtime() const {
  std::lock_guard lock(runtime_mutex_);
  return runtime_;
}

std::shared_ptr<net::gate::Gate> HostSessions::gate() const {
  std::lock_guard lock(runtime_mutex_);
  return gate_;
}

void HostSessions::put_note(const std::string& key, AdmissionNote note) {
  std::lock_guard lock(notes_mutex_);
  auto now = clock().now();
  std::erase_if(notes_, [&](const auto& kv) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - kv.second.noted) >= k_note_life;
  });
  notes_.insert_or_assign(key, std::move(note));
}

std::optional<AdmissionNote> HostSessions::take_note(const std::string& key) {
  std::lock_guard lock(notes_mutex_);
  auto it = notes_.find(key);
  if (it == notes_.end()) return std::nullopt;
  AdmissionNote note = std::move(it->second);
  notes_.erase(it);
  return note;
}

void HostSessions::remove_note(const std::string& key) {
  std::lock_guard lock(notes_mutex_);
  notes_.erase(key);
}

std::uint8_t share_status(const HostSession& s) {
  const auto& v = *s.view;
  if ((s.rights.view || s.rights.call_only) && v.sharing.load()) {
    if (v.paused.load()) return k_share_paused;
    if (v.viewer_picture_off.load()) return k_share_picture_off;
    return k_share_showing;
  }
  return k_share_none;
}

namespace {

HostSessionInfo info_of(const HostSessions& registry, const HostSessionEntry& e) {
  const HostSession& s = *e.session;
  const CaptureControl& v = *s.view;
  HostSessionInfo i;
  i.label = e.label;
  i.session_id = s.id;
  i.window_id = v.window_id.load();
  i.viewer_key = s.viewer_key;
  i.control_enabled = v.control_enabled.load();
  i.input_possible = s.control_granted.load() && i.window_id == 0;
  i.view = s.rights.view;
  i.clipboard = s.rights.clipboard;
  i.files = s.rights.files;
  i.call_only = s.rights.call_only;
  i.viewer_takes_files = s.viewer_takes_files.load();
  i.viewer_takes_batches = s.viewer_takes_batches.load();
  i.accept_files_without_asking = s.incoming->without_asking.load();
  i.secure_not_viewable = v.secure_display.load() && !v.viewer_secure_display.load();
  i.share_status = share_status(s);
  i.monitor = v.monitor.load();
  i.quality = v.quality.load();
  i.frame_rate = v.frame_rate.load();
  {
    std::lock_guard lock(s.call_mutex);
    if (s.call) {
      i.computer_sound = s.call->sound.has_value();
      i.mic_muted = registry.env().calls->mic_muted();
      i.call_state = s.call->state;
    }
  }
  i.window_title = window_title(s);
  i.share_caption = v.share_caption();
  return i;
}

}  // namespace

std::vector<HostSessionInfo> session_infos(const HostSessions& registry) {
  std::lock_guard lock(registry.registry_mutex);
  std::vector<HostSessionInfo> out;
  out.reserve(registry.sessions.size());
  for (const auto& e : registry.sessions) out.push_back(info_of(registry, e));
  return out;
}

void redraw_share_frames(const HostSessions& registry) {
  if (!registry.env().workers) return;
  std::vector<std::shared_ptr<CaptureControl>> views;
  {
    std::lock_guard lock(registry.registry_mutex);
    for (const auto& e : registry.sessions) views.push_back(e.session->view);
  }
  std::vector<const CaptureControl*> ptrs;
  for (const auto& v : views) ptrs.push_back(v.get());
  registry.env().workers->update_share_frames(ptrs);
}

void notify_changed(const HostSessions& registry) {
  std::vector<HostSessionInfo> infos;
  std::vector<std::shared_ptr<CaptureControl>> views;
  {
    std::lock_guard lock(registry.registry_mutex);
    infos.reserve(registry.sessions.size());
    for (const auto& e : registry.sessions) {
      infos.push_back(info_of(registry, e));
      views.push_back(e.session->view);
    }
  }
  if (registry.env().workers) {
    std::vector<const CaptureControl*> ptrs;
    for (const auto& v : views) ptrs.push_back(v.get());
    registry.env().workers->update_share_frames(ptrs);
  }
  std::lock_guard lock(registry.observer_mutex_);
  if (registry.observer_) registry.observer_(std::move(infos));
}

void post_event(const HostSessions& registry, HostEvent event) {
  std::shared_ptr<EventCallback> cb;
  {
    std::lock_guard lock(registry.event_mutex_);
    cb = registry.event_callback_;
  }
  if (cb) (*cb)(std::move(event));
}

std::optional<EventCallback> event_callback(const HostSessions& registry) {
  std::lock_guard lock(registry.event_mutex_);
  if (!registry.event_callback_) return std::nullopt;
  return *registry.event_callback_;
}

std::string window_title(const HostSession& session) {
  if (session.view->window_id.load() == 0) return {};
  return session.view->window_title();
}

bool set_share_caption(HostSession& session, const std::string& text) { return session.view->set_share_caption(text); }

std::optional<TimeLeft> session_time_left(HostSession& session) {
  std::lock_guard lock(session.limit_mutex);
  if (!session.deadline) return std::nullopt;
  auto now = session.clock().now();
  core::Duration left = session.deadline->deadline > now ? session.deadline->deadline - now : core::Duration::zero();
  return TimeLeft{left, session.deadline->limit};
}

}  // namespace zavc::host
