#include "ui/panel/panel_area.hpp"

#include "zavc/calls/hub.hpp"
#include "zavc/calls/roster.hpp"
#include "host/operations.hpp"
#include "host/owner_activity.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "area/services.hpp"
#include "model/host_windows.hpp"
#include "model/requests.hpp"
#include "model/settings_model.hpp"
#include "ui/panel/prefs_store.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/rows.hpp"

namespace zavc::ui::panel {

namespace {

// The host's calls run on the run's host hub; the add-to-call form leaves
// out who is in either hub's call.
class HubAudio final : public HostCallAudio {
 public:
  HubAudio(std::shared_ptr<zavc::calls::CallHub> host, std::shared_ptr<zavc::calls::CallHub> viewer,
           std::weak_ptr<host::HostSessions> sessions)
      : host_(std::move(host)), viewer_(std::move(viewer)), sessions_(std::move(sessions)) {}
  void set_mic(bool on) override {
    zavc::calls::set_hub_mic_enabled(*host_, on);
    if (auto r = sessions_.lock()) {
      host::broadcast_mic_state(*r);
      host::notify_changed(*r);
    }
  }
  std::vector<zavc::calls::CallParticipant> participants() const override {
    return zavc::calls::collect_participants(*host_);
  }
  void apply_voice(const zavc::settings::VoiceSettings& chosen) override {
    zavc::calls::set_voice_choices(*host_, chosen);
  }
  // The meter reads what the call view's reads in a host's call: the host hub's level.
  float mic_level() const override { return host_->mic_level.load(); }
  bool in_call(const std::string& id) const override { return zavc::calls::in_call({host_, viewer_}, id); }

 private:
  std::shared_ptr<zavc::calls::CallHub> host_;
  std::shared_ptr<zavc::calls::CallHub> viewer_;
  std::weak_ptr<host::HostSessions> sessions_;
};

}  // namespace

Result<void> PanelArea::start(const area::Context& context, area::NetworkHooks&) {
  PanelDeps deps = deps_;
  deps.sessions = context.sessions;
  deps.calls = context.calls;
  deps.host_windows = context.host_windows;
  deps.book = context.book;
  deps.settings = context.settings;
  if (context.settings) deps.prefs = prefs_from(context.settings->current());
  deps.owner_activity = context.owner_activity;
  deps.services = context.services;
  deps.requests = context.requests;
  deps.main_window = context.main_window;
  if (context.host_hub) deps.audio = std::make_shared<HubAudio>(context.host_hub, context.viewer_hub, context.sessions);
  controller_ = PanelController::create(std::move(deps));
  if (!context.host_updates) return {};
  std::weak_ptr<PanelController> weak = controller_;
  context.host_updates->on_sessions([weak](const std::vector<host::HostSessionInfo>& sessions) {
    if (auto c = weak.lock()) c->update(sessions);
  });
  context.host_updates->on_file([weak](const host::FileEvent& event) {
    if (auto text = stopped_notice(event)) {
      if (auto c = weak.lock()) c->note_stopped(*text);
    }
    const auto note = received_note(event);
    if (!note) return;
    if (auto c = weak.lock()) c->note_received(*note);
  });
  context.host_updates->on_event([weak](const host::HostEvent& event) {
    if (!std::holds_alternative<host::event::ChatReceived>(event)) return;
    if (auto c = weak.lock()) c->chat_received();
  });
  follow_ = std::make_unique<QObject>();
  if (context.host_windows) answer_->panel = weak;
  // The host's chat window keeps the unread count the panel shows.
  if (auto calls = context.calls) {
    QObject::connect(calls.get(), &model::CallRegistry::host_chat_unread, follow_.get(), [weak](int count) {
      if (auto c = weak.lock()) c->note_unread_chat(count);
    });
  }
  return {};
}

void PanelArea::Answer::show() {
  if (auto c = panel.lock()) c->unhide();
}

void PanelArea::offer(area::Requests& requests) { requests.panel = answer_; }

void PanelArea::shutdown() {
  answer_->panel.reset();
  follow_.reset();
  if (controller_) controller_->close();
}

}  // namespace zavc::ui::panel
