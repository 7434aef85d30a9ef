#include "ui/session_window/call_sound.hpp"

#include "model/address_book.hpp"
#include "model/settings_model.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

// The people the add-to-call pop-up offers: the book's, but for those in a
// call already. Shown with spaces; a click calls the ID as the book holds it.
std::vector<ui::CallInviteRow> invite_candidates(const model::AddressBook& book, const ViewerHub* hub) {
  std::vector<ui::CallInviteRow> rows;
  for (const auto& b : book.items()) {
    if (hub && hub->in_call(b.target)) continue;
    rows.push_back({QString::fromStdString(account::forms::ids_with_spaces(b.target)), QString::fromStdString(b.target),
                    QString::fromStdString(b.name)});
  }
  return rows;
}

}  // namespace

void CallSound::connect() {
  SessionWindowFacade* w = &core_.facade();
  using W = SessionWindowFacade;
  auto weakly = [this](auto fn) {
    return [weak = window_.weak_from_this(), fn, this](auto... args) {
      if (auto keep = weak.lock()) fn(*this, args...);
    };
  };
  QObject::connect(w, &W::remote_sound_toggled, w, weakly([](CallSound& s, bool on) { s.set_remote_sound(on); }));
  QObject::connect(w, &W::save_voice_settings, w, weakly([](CallSound& s) { s.save_voice_settings(); }));
  QObject::connect(w, &W::add_participant, w, weakly([](CallSound& s) { s.open_add_to_call(); }));
  QObject::connect(w, &W::invite_by_id, w, weakly([](CallSound& s, const QString& id) {
                     const std::string text = id.trimmed().toStdString();
                     const auto& call = s.core_.shared->hooks.call_contact;
                     if (text.empty() || !call) return;
                     ZLOG_INFO(k_log, "звонок: добавить участника", log::kv("id", text));
                     call(text);
                   }));
  if (const auto& hub = core_.shared->hub) {
    const settings::VoiceSettings v = hub->voice();
    w->set_voice_mic_gain(v.mic_gain);
    w->set_voice_volume(v.volume);
    w->set_voice_pc_volume(v.pc_volume);
    w->set_voice_noise(v.noise);
    w->set_voice_agc(v.agc);
    w->set_voice_echo(v.echo);
  }
  refresh_status();
}

void CallSound::host_sound(const wire::hm::CallState& state) {
  host_sound_native_ = state.sound_flag;
  // A switched-off sound counts as flowing: nothing is missing then.
  host_sound_flowing_ = state.sound || !core_.facade().remote_sound_on();
}

void CallSound::set_remote_sound(bool on) {
  SessionWindowFacade& w = core_.facade();
  auto audio = core_.ports.audio;
  // Without call audio there is nothing to play it: the switch stays off.
  w.set_remote_sound_on(on && audio);
  if (!audio) return;
  core_.background([audio, on] { audio->set_remote_sound(on); });
  if (const auto& settings = core_.shared->settings)
    settings->change([on](settings::Settings& s) { s.sound = on; }, "настройка звука не сохранена");
  refresh_status();
}

void CallSound::refresh_status() {
  SessionWindowFacade& w = core_.facade();
  const bool available = w.calls_supported() && static_cast<bool>(core_.ports.audio);
  w.set_sound_status_text(
      qtext(sound_status_text({available, true, w.remote_sound_on(), host_sound_flowing_, host_sound_native_})));
}

void CallSound::save_voice_settings() {
  const SessionWindowFacade& w = core_.facade();
  settings::VoiceSettings v;
  v.mic_gain = static_cast<float>(w.voice_mic_gain());
  v.volume = static_cast<float>(w.voice_volume());
  v.pc_volume = static_cast<float>(w.voice_pc_volume());
  v.noise = w.voice_noise();
  v.agc = w.voice_agc();
  v.echo = w.voice_echo();
  if (const auto& hub = core_.shared->hub) hub->apply_voice(v);
  // A slider raises this on every step: the writer folds the steps into
  // one write, and writes nothing when the values are the stored ones.
  if (const auto& settings = core_.shared->settings)
    settings->change([v](settings::Settings& s) { s.voice = v; }, "настройки голоса не сохранены");
}

void CallSound::open_add_to_call() {
  core_.facade().open_add_to_call_popup();
  auto book = core_.shared->book;
  if (!book) return;
  // The book is in memory, but the rows are built off the UI thread all the same.
  core_.background([book, hub = core_.shared->hub, weak = window_.weak_from_this()] {
    auto rows = std::make_shared<std::vector<ui::CallInviteRow>>(invite_candidates(*book, hub.get()));
    ui::post([weak, rows] {
      auto window = weak.lock();
      if (!window || window->core().closed) return;
      window->core().facade().invite_candidates().set_rows(std::move(*rows));
    });
  });
}

}  // namespace zavc::ui::session_window
