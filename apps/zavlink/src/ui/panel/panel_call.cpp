#include "ui/panel/panel_call.hpp"

#include "area/services.hpp"
#include "host/texts.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::panel {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

// A participant louder than this lights their dot.
constexpr float k_speaking = 0.02f;

}  // namespace

std::vector<PanelParticipant> participant_rows(const std::vector<zavc::calls::CallParticipant>& people) {
  std::vector<PanelParticipant> rows;
  rows.reserve(people.size());
  for (const auto& p : people) {
    const std::string id = account::forms::ids_with_spaces(p.id);
    const bool speaking = p.level > k_speaking;
    // Someone whose name is only their ID is named by it once.
    if (!id.empty() && host::only_the_id(p.name, p.id)) {
      rows.push_back({q(id), {}, speaking});
    } else {
      rows.push_back({q(p.name), q(id), speaking});
    }
  }
  return rows;
}

std::vector<CallInviteRow> contact_rows(const std::vector<std::pair<std::string, std::string>>& book) {
  std::vector<CallInviteRow> rows;
  for (const auto& [target, name] : book) {
    auto id = sign::device_id::parse(target);
    if (!id) continue;  // an address cannot be called into a call
    // Shown with spaces; a click calls the ID in its stored form.
    const QString shown = q(sign::device_id::spaced(*id));
    const bool named = !text::trim(name).empty();
    rows.push_back({shown, q(sign::device_id::fmt(*id)), named ? q(name) : shown});
  }
  return rows;
}

void PanelCall::attach() {
  QTimer& meter = core_.window->meter;
  meter.setInterval(k_meter_interval_ms);
  // The timer is the window's, and the window goes before this part does.
  QObject::connect(&meter, &QTimer::timeout, core_.window->facade, [this] {
    if (core_.window && core_.deps.audio) core_.window->facade->set_mic_level(core_.deps.audio->mic_level());
  });
}

void PanelCall::refresh_participants() {
  if (!core_.window || !core_.deps.audio) return;
  core_.window->participants.set_rows(participant_rows(core_.deps.audio->participants()));
  core_.window->facade->set_participant_count(core_.window->participants.rowCount());
}

void PanelCall::menu_changed(PanelMenu open_menu) {
  if (open_menu != PanelMenu::AddToCall) return;
  load_contacts();
  refresh_participants();
}

void PanelCall::follow_meter() {
  if (!core_.window || !core_.deps.audio) return;
  SessionPanelFacade& f = *core_.window->facade;
  QTimer& meter = core_.window->meter;
  const bool wanted = f.open_menu() == PanelMenu::Sound && !core_.hidden;
  if (wanted && !meter.isActive()) {
    f.set_mic_level(core_.deps.audio->mic_level());
    meter.start();
  } else if (!wanted) {
    meter.stop();
    f.set_mic_level(0.0);
  }
}

// The book is read off the UI thread; a second open while it is read waits
// for it. Someone in a call already is not offered again.
void PanelCall::load_contacts() {
  const auto& deps = core_.deps;
  if (!deps.book || !deps.services || contacts_loading_) return;
  contacts_loading_ = true;
  deps.services->background([this, alive = std::weak_ptr(alive_), services = std::weak_ptr(deps.services),
                             book = deps.book, audio = deps.audio] {
    std::vector<std::pair<std::string, std::string>> people;
    for (const auto& b : book->items()) {
      if (!audio || !audio->in_call(b.target)) people.emplace_back(b.target, b.name);
    }
    auto back = services.lock();
    if (!back) return;
    back->post([this, alive, rows = contact_rows(people)]() mutable {
      if (alive.expired()) return;
      contacts_loading_ = false;
      if (core_.window) core_.window->contacts.set_rows(std::move(rows));
    });
  });
}

void PanelCall::call_peer(const std::string& typed) {
  SessionPanelFacade* f = core_.facade();
  if (!f) return;
  auto id = call_id(typed);
  if (!id) {
    f->set_call_notice(q(id.error().full()));
    return;
  }
  f->set_call_notice({});
  const auto& caller = core_.deps.requests.participants;
  if (!caller) {
    ZLOG_WARN(k_log, "панель сеанса: звонок не начать — участников сейчас не добавить");
    f->set_call_notice(QStringLiteral("Добавить участника сейчас нельзя"));
    return;
  }
  // One more participant of this computer's calls, as the call view adds one.
  const std::string target = sign::device_id::fmt(*id);
  ZLOG_INFO(k_log, "панель сеанса: звоню", log::kv("id", target));
  const std::string error = caller->call(target, [this, alive = std::weak_ptr(alive_)](std::string text) {
    if (!alive.expired()) show_notice(text);
  });
  if (!error.empty()) {
    f->set_call_notice(q(account::forms::ids_with_spaces(error)));
    return;
  }
  // Called: the field is ready for the next one.
  f->set_call_id_text({});
}

void PanelCall::show_notice(const std::string& text) {
  SessionPanelFacade* f = core_.facade();
  if (!f) return;
  // IDs as the participants and contacts above the form write them.
  f->set_call_notice(q(account::forms::ids_with_spaces(text)));
  const std::uint64_t turn = ++notice_turn_;
  if (text.ends_with("…") || !core_.deps.services) return;
  core_.deps.services->after(std::chrono::duration_cast<std::chrono::milliseconds>(k_call_notice_for),
                             [this, alive = std::weak_ptr(alive_), turn] {
                               if (alive.expired() || turn != notice_turn_) return;
                               if (auto* panel = core_.facade()) panel->set_call_notice({});
                             });
}

void PanelCall::set_mic_muted(bool muted) {
  if (core_.deps.audio) core_.deps.audio->set_mic(!muted);
}

void PanelCall::voice_settings_changed() {
  SessionPanelFacade* f = core_.facade();
  if (!f) return;
  zavc::settings::VoiceSettings& v = core_.deps.prefs.voice;
  v.volume = static_cast<float>(f->voice_volume());
  v.mic_gain = static_cast<float>(f->mic_gain());
  v.noise = f->noise_suppression();
  v.agc = f->auto_gain();
  v.echo = f->echo_cancellation();
  if (core_.deps.audio) core_.deps.audio->apply_voice(v);
  core_.save();
}

void PanelCall::end_call() {
  if (core_.deps.calls) core_.deps.calls->hang_up_all(model::CallSide::Host);
}

}  // namespace zavc::ui::panel
