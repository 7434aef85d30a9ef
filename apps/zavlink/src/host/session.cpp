// The registry of host sessions and its small accessors.
#include "host/session.hpp"

#include <cstdio>
#include <type_traits>

#include "zavc/calls/hub.hpp"
#include "zavc/core/log.hpp"
#include "zavc/p2p/key.hpp"

namespace zavc::host {

namespace {

// An admission note older than this is dropped when the next one is written.
constexpr auto k_note_life = std::chrono::seconds(120);
constexpr std::string_view k_log = "zavlink_poc::host::session";

class NoCalls final : public CallPort {
 public:
  bool mic_muted() override { return true; }
  void add_listener(std::function<void()>) override {}
  void call_started(SessionCall& call) override { call.state = CallStatus::Failed; }
  void call_ended(SessionCall& call, zavc::calls::LegEnd) override {
    call.link.reset();
    call.leg.reset();
    call.state = CallStatus::NoCall;
  }
  void set_identity(SessionCall&) override {}
  void set_participants(const calls::CallLinkHandle&, const std::vector<wire::CallPeer>&) override {}
  void set_names(const calls::CallLinkHandle&, const std::vector<std::string>&) override {}
  Result<audio::SystemSound> start_computer_sound(const SessionCall&) override { return fail("звонки недоступны"); }
  void feed_audio(const calls::CallLinkHandle&, std::uint8_t, std::uint16_t, std::span<const std::uint8_t>) override {}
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

void HostSession::restart_deadline(core::Duration limit) {
  auto at = clock().now() + limit;
  if (!trusted) at = std::min(at, created + std::chrono::hours(8));
  deadline_ = SessionDeadline{at, limit};
}

void HostSession::set_input(std::optional<InputSender> input) {
  std::optional<InputSender> old;
  std::lock_guard lock(mutex_);
  old = std::exchange(input_, std::move(input));
}

bool HostSession::send_input(InputEvent event) {
  std::optional<InputSender> input;
  {
    std::lock_guard lock(mutex_);
    input = input_;
  }
  return input && input->send(std::move(event));
}

void HostSession::release_keys() {
  std::optional<InputSender> input;
  {
    std::lock_guard lock(mutex_);
    input = input_;
  }
  if (input) (void)input->try_send(wire::vm::ReleaseKeys{});
}

void HostSession::note_control_refusal() {
  std::lock_guard lock(mutex_);
  last_control_refusal_ = clock().now();
}

void HostSession::forget_control_refusal() {
  std::lock_guard lock(mutex_);
  last_control_refusal_.reset();
}

std::optional<core::SteadyTime> HostSession::last_control_refusal() const {
  std::lock_guard lock(mutex_);
  return last_control_refusal_;
}

bool HostSession::set_input_state(InputApplied state, const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (state == input_state_ && reason == input_reason_) return false;
  input_state_ = state;
  input_reason_ = reason;
  return true;
}

void HostSession::forget_input_state() {
  std::lock_guard lock(mutex_);
  input_state_.reset();
}

std::optional<InputApplied> HostSession::input_state() const {
  std::lock_guard lock(mutex_);
  return input_state_;
}

void HostSession::set_input_problem(std::optional<std::string> problem) {
  std::lock_guard lock(mutex_);
  input_problem_ = std::move(problem);
}

std::optional<std::string> HostSession::input_problem() const {
  std::lock_guard lock(mutex_);
  return input_problem_;
}

void HostSession::set_limit(std::optional<core::Duration> limit) {
  std::lock_guard lock(mutex_);
  if (limit) {
    restart_deadline(*limit);
  } else {
    deadline_.reset();
  }
}

std::optional<core::Duration> HostSession::extend_limit() {
  std::lock_guard lock(mutex_);
  if (!deadline_) return std::nullopt;
  restart_deadline(deadline_->limit);
  return deadline_->limit;
}

std::optional<TimeLeft> HostSession::time_left() const {
  std::lock_guard lock(mutex_);
  if (!deadline_) return std::nullopt;
  auto now = clock().now();
  core::Duration left = deadline_->deadline > now ? deadline_->deadline - now : core::Duration::zero();
  return TimeLeft{left, deadline_->limit};
}

void HostSession::set_call(SessionCall call) {
  std::lock_guard lock(mutex_);
  call_ = std::move(call);
  ++call_turn_;
}

std::optional<SessionCall> HostSession::take_call() {
  std::optional<audio::SystemSound> sound;
  std::lock_guard lock(mutex_);
  ++call_turn_;
  sound = std::move(sound_);
  sound_.reset();
  return std::exchange(call_, std::nullopt);
}

bool HostSession::has_call() const {
  std::lock_guard lock(mutex_);
  return call_.has_value();
}

std::optional<CallSnapshot> HostSession::call_snapshot() const {
  std::lock_guard lock(mutex_);
  if (!call_) return std::nullopt;
  return CallSnapshot{call_->state, sound_.has_value(), sound_ && sound_->excluded, call_->leg != nullptr};
}

std::shared_ptr<const calls::CallLinkHandle> HostSession::call_leg() const {
  std::lock_guard lock(mutex_);
  return call_ ? call_->leg : nullptr;
}

void HostSession::set_call_peer(CallPort& calls, std::string peer_id, std::string peer_name,
                                std::function<void(const std::vector<wire::CallPeer>&)> roster,
                                std::function<void(const std::vector<std::string>&)> roster_names) {
  std::optional<SessionCall> copy;
  {
    std::lock_guard lock(mutex_);
    if (!call_) return;
    call_->peer_id = std::move(peer_id);
    call_->peer_name = std::move(peer_name);
    call_->roster = std::move(roster);
    call_->roster_names = std::move(roster_names);
    if (call_->link) copy = call_;
  }
  if (copy) calls.set_identity(*copy);
}

void HostSession::set_computer_sound(CallPort& calls, bool on) {
  std::optional<SessionCall> copy;
  std::optional<audio::SystemSound> old;
  {
    std::lock_guard lock(mutex_);
    if (!call_) return;
    if (!on) {
      if (!sound_) return;
      old = std::move(sound_);
      sound_.reset();
    } else if (!sound_) {
      copy = call_;
    }
  }
  if (old) {
    old.reset();
    ZLOG_INFO(k_log, "звук компьютера выключен");
    return;
  }
  if (!copy) return;
  auto started = calls.start_computer_sound(*copy);
  if (!started) {
    ZLOG_WARN(k_log, "звук компьютера не снять", log::kv("error", started.error().full()));
    return;
  }
  bool excluded = started->excluded;
  {
    std::lock_guard lock(mutex_);
    if (call_ && !sound_) {
      sound_ = std::move(*started);
    } else {
      old = std::move(*started);  // the call ended meanwhile: closed below
    }
  }
  if (!old) ZLOG_INFO(k_log, "звук компьютера передаётся", log::kv("excluded", excluded));
}

namespace {

wire::hm::CallState call_state_msg(bool sound, bool excluded, bool muted, CallStatus state) {
  wire::hm::CallState m;
  m.sound = sound;
  m.sound_flag = sound && excluded;
  m.muted = muted;
  m.status = state;
  return m;
}

}  // namespace

bool HostSession::ask_call(CallPort& calls, std::shared_ptr<CallQuestion> question) {
  bool muted = calls.mic_muted();
  std::shared_ptr<CallQuestion> old;
  {
    std::lock_guard lock(mutex_);
    if (!call_) return false;
    call_->state = CallStatus::Asking;
    old = std::exchange(call_question_, std::move(question));
    push(call_state_msg(sound_.has_value(), sound_ && sound_->excluded, muted, CallStatus::Asking));
  }
  if (old) old->cancel();
  return true;
}

bool HostSession::start_call(CallPort& calls, bool from_question) {
  SessionCall copy;
  std::uint64_t turn = 0;
  {
    std::lock_guard lock(mutex_);
    if (!call_ || (from_question && call_->state != CallStatus::Asking)) return false;
    // The leg leaves the record while it starts: an end meanwhile finds
    // none to close and raises the turn, and the new leg is closed below.
    copy = *call_;
    call_->link.reset();
    call_->leg.reset();
    turn = ++call_turn_;
  }
  calls.call_started(copy);
  bool muted = calls.mic_muted();
  bool stale = false;
  {
    std::lock_guard lock(mutex_);
    if (call_ && call_turn_ == turn) {
      call_->state = copy.state;
      call_->link = copy.link;
      call_->leg = copy.leg;
      push(call_state_msg(sound_.has_value(), sound_ && sound_->excluded, muted, copy.state));
    } else {
      stale = true;
    }
  }
  if (stale) calls.call_ended(copy, zavc::calls::LegEnd::EndedHere);
  return !stale;
}

bool HostSession::decline_call(CallPort& calls) {
  bool muted = calls.mic_muted();
  std::lock_guard lock(mutex_);
  if (!call_ || call_->state != CallStatus::Asking) return false;
  call_->state = CallStatus::Declined;
  push(call_state_msg(sound_.has_value(), sound_ && sound_->excluded, muted, CallStatus::Declined));
  return true;
}

void HostSession::end_call(CallPort& calls, zavc::calls::LegEnd why) {
  bool muted = calls.mic_muted();
  std::optional<SessionCall> copy;
  std::shared_ptr<CallQuestion> question;
  {
    std::lock_guard lock(mutex_);
    if (!call_ || call_->state == CallStatus::NoCall) return;
    copy = call_;
    call_->link.reset();
    call_->leg.reset();
    call_->state = CallStatus::NoCall;
    ++call_turn_;
    question = std::move(call_question_);
    call_question_.reset();
    push(call_state_msg(sound_.has_value(), sound_ && sound_->excluded, muted, CallStatus::NoCall));
  }
  // The question's task then ends without an answer.
  if (question) question->cancel();
  calls.call_ended(*copy, why);
}

void HostSession::push_call_state(CallPort& calls, bool only_running) {
  bool muted = calls.mic_muted();
  std::lock_guard lock(mutex_);
  if (!call_ || (only_running && call_->state != CallStatus::Running)) return;
  push(call_state_msg(sound_.has_value(), sound_ && sound_->excluded, muted, call_->state));
}

void HostSession::drop_call_question(const std::shared_ptr<CallQuestion>& question) {
  std::lock_guard lock(mutex_);
  if (call_question_ == question) call_question_.reset();
}

bool HostSession::has_call_question() const {
  std::lock_guard lock(mutex_);
  return call_question_ != nullptr;
}

bool HostSession::take_call_change() {
  std::lock_guard lock(mutex_);
  return call_changes_.take(clock().now()) == core::Duration::zero();
}

HostSessions::HostSessions(HostEnv env) : env_(std::move(env)) {
  if (!env_.clock) env_.clock = &core::system_clock();
  if (!env_.calls) env_.calls = no_calls();
  // Without the run's workers the registry's sessions share records of their own.
  if (!env_.workers) env_.workers = desktop_workers(desktop_state(), {}, !env_.hooks.no_pacing);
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
  std::lock_guard lock(mutex_);
  observer_ = observer ? std::make_shared<Observer>(std::move(observer)) : nullptr;
}

void HostSessions::set_event_callback(EventCallback callback) {
  std::lock_guard lock(mutex_);
  event_callback_ = callback ? std::make_shared<EventCallback>(std::move(callback)) : nullptr;
}

void HostSessions::set_call_hook(QuestionHook hook) {
  std::lock_guard lock(mutex_);
  call_hook_ = hook ? std::make_shared<QuestionHook>(std::move(hook)) : nullptr;
}

void HostSessions::set_control_hook(QuestionHook hook) {
  std::lock_guard lock(mutex_);
  control_hook_ = hook ? std::make_shared<QuestionHook>(std::move(hook)) : nullptr;
}

void HostSessions::set_trust_check(std::function<bool(const Key32&)> check) {
  std::lock_guard lock(mutex_);
  trust_check_ = check ? std::make_shared<std::function<bool(const Key32&)>>(std::move(check)) : nullptr;
}

std::optional<bool> HostSessions::trusted_now(const Key32& viewer_key) const {
  std::shared_ptr<std::function<bool(const Key32&)>> check;
  {
    std::lock_guard lock(mutex_);
    check = trust_check_;
  }
  if (!check) return std::nullopt;
  return (*check)(viewer_key);
}

std::optional<QuestionHook> HostSessions::call_hook() const {
  std::lock_guard lock(mutex_);
  if (!call_hook_) return std::nullopt;
  return *call_hook_;
}

void HostSessions::set_files_hook(FilesHook hook) {
  std::lock_guard lock(mutex_);
  files_hook_ = hook ? std::make_shared<FilesHook>(std::move(hook)) : nullptr;
}

std::optional<FilesHook> HostSessions::files_hook() const {
  std::lock_guard lock(mutex_);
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
  std::lock_guard lock(mutex_);
  if (!control_hook_) return std::nullopt;
  return *control_hook_;
}

void HostSessions::set_runtime(core::Executor ex, std::shared_ptr<net::gate::Gate> gate) {
  std::lock_guard lock(mutex_);
  runtime_ = std::move(ex);
  gate_ = std::move(gate);
}

std::optional<core::Executor> HostSessions::runtime() const {
  std::lock_guard lock(mutex_);
  return runtime_;
}

std::shared_ptr<net::gate::Gate> HostSessions::gate() const {
  std::lock_guard lock(mutex_);
  return gate_;
}

void HostSessions::put_note(const std::string& key, AdmissionNote note) {
  std::lock_guard lock(mutex_);
  auto now = clock().now();
  std::erase_if(notes_, [&](const auto& kv) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - kv.second.noted) >= k_note_life;
  });
  notes_.insert_or_assign(key, std::move(note));
}

std::optional<AdmissionNote> HostSessions::take_note(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = notes_.find(key);
  if (it == notes_.end()) return std::nullopt;
  AdmissionNote note = std::move(it->second);
  notes_.erase(it);
  return note;
}

void HostSessions::remove_note(const std::string& key) {
  std::lock_guard lock(mutex_);
  notes_.erase(key);
}

void HostSessions::add(HostSessionEntry entry) {
  std::lock_guard lock(mutex_);
  sessions_.push_back(std::move(entry));
}

void HostSessions::remove(const HostSession& session) {
  std::vector<HostSessionEntry> gone;
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->session.get() == &session) {
      gone.push_back(std::move(*it));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<HostSessionEntry> HostSessions::entries() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::size_t HostSessions::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void HostSessions::notify_observer(std::vector<HostSessionInfo> infos) const {
  std::shared_ptr<Observer> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) (*observer)(std::move(infos));
}

void HostSessions::post(HostEvent event) const {
  std::shared_ptr<EventCallback> cb;
  {
    std::lock_guard lock(mutex_);
    cb = event_callback_;
  }
  if (cb) (*cb)(std::move(event));
}

std::optional<EventCallback> HostSessions::event_callback() const {
  std::lock_guard lock(mutex_);
  if (!event_callback_) return std::nullopt;
  return *event_callback_;
}

ShareStatus share_status(const HostSession& s) {
  const auto& v = *s.view;
  if ((s.rights.view || s.rights.call_only) && v.sharing.load()) {
    if (v.paused.load()) return ShareStatus::Paused;
    if (v.viewer_picture_off.load()) return ShareStatus::PictureOff;
    return ShareStatus::Showing;
  }
  return ShareStatus::NoShare;
}

namespace {

HostSessionInfo info_of(const HostSessions& registry, const HostSessionEntry& e) {
  const HostSession& s = *e.session;
  const CaptureControl& v = *s.view;
  HostSessionInfo i;
  if (const auto& n = e.naming) {
    const bool trusted = registry.trusted_now(s.viewer_key).value_or(n->trusted);
    i.label = session_label(n->id_text, n->name, route_text(n->via, trusted));
  } else {
    i.label = e.label;
  }
  i.session_id = s.id;
  i.window_id = v.window_id.load();
  i.viewer_key = s.viewer_key;
  i.control_enabled = v.control_enabled.load();
  i.control_granted = s.control_granted.load();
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
  if (auto call = s.call_snapshot()) {
    i.computer_sound = call->sound;
    i.mic_muted = registry.env().calls->mic_muted();
    i.call_state = call->state;
  }
  i.window_title = window_title(s);
  i.share_caption = v.share_caption();
  return i;
}

}  // namespace

std::vector<HostSessionInfo> session_infos(const HostSessions& registry) {
  std::vector<HostSessionInfo> out;
  for (const auto& e : registry.entries()) out.push_back(info_of(registry, e));
  return out;
}

void redraw_share_frames(const HostSessions& registry) {
  if (!registry.env().workers) return;
  std::vector<std::shared_ptr<CaptureControl>> views;
  for (const auto& e : registry.entries()) views.push_back(e.session->view);
  std::vector<const CaptureControl*> ptrs;
  for (const auto& v : views) ptrs.push_back(v.get());
  registry.env().workers->update_share_frames(ptrs);
}

void notify_changed(const HostSessions& registry) {
  redraw_share_frames(registry);
  registry.notify_observer(session_infos(registry));
}

void post_event(const HostSessions& registry, HostEvent event) { registry.post(std::move(event)); }

HostEvent host_event(FileEvent event) {
  return std::visit([](auto&& e) -> HostEvent { return std::move(e); }, std::move(event));
}

std::optional<FileEvent> file_event(const HostEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<FileEvent> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_constructible_v<FileEvent, const T&>) {
          return FileEvent{e};
        } else {
          return std::nullopt;
        }
      },
      event);
}

FileEventSink event_sink(std::weak_ptr<const HostSessions> registry) {
  return [weak = std::move(registry)](FileEvent event) {
    if (auto r = weak.lock()) r->post(host_event(std::move(event)));
  };
}

std::optional<EventCallback> event_callback(const HostSessions& registry) { return registry.event_callback(); }

std::string window_title(const HostSession& session) {
  if (session.view->window_id.load() == 0) return {};
  return session.view->window_title();
}

bool set_share_caption(HostSession& session, const std::string& text) { return session.view->set_share_caption(text); }

std::optional<TimeLeft> session_time_left(const HostSession& session) { return session.time_left(); }

}  // namespace zavc::host
