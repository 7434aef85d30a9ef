#include "app/call_glue.hpp"

#include "calls/hub.hpp"
#include "calls/roster.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/messenger/lists.hpp"

namespace zavc::app {

void add_call_hooks(ui::session_window::SessionHooks& hooks, std::filesystem::path data_dir) {
  // A viewer's calls run on the test hub while the test tones stand in for the devices.
  hooks.call_rows = [] {
    auto hub = app_audio::shared_state(true);
    ui::session_window::CallRows out;
    for (const auto& p : calls::collect_participants(*hub)) {
      out.rows.push_back({QString::fromStdString(account::forms::ids_with_spaces(p.id.empty() ? p.name : p.id)),
                          QString::fromStdString(p.name), p.level > 0.02f});
    }
    out.own_level = hub->mic_level.load();
    out.mic_on = hub->mic_enabled.load();
    return out;
  };
  hooks.current_voice = [] {
    const calls::VoiceSettings v = app_audio::shared_state(true)->voice_settings();
    return settings::VoiceSettings{v.mic_gain, v.volume, v.pc_volume, v.noise, v.agc, v.echo};
  };
  hooks.apply_voice = [](const settings::VoiceSettings& v) {
    app_audio::shared_state(true)->set_voice_settings({v.mic_gain, v.volume, v.pc_volume, v.noise, v.agc, v.echo});
  };
  hooks.invite_candidates = [dir = std::move(data_dir)] {
    std::vector<ui::CallInviteRow> rows;
    for (const auto& b : messenger::lists::load_book(dir)) {
      // Shown with spaces; a click calls the ID as the book holds it.
      rows.push_back({QString::fromStdString(account::forms::ids_with_spaces(b.target)),
                      QString::fromStdString(b.target), QString::fromStdString(b.name)});
    }
    return rows;
  };
}

ui::calls::WindowPorts call_window_ports(std::weak_ptr<ui::session_window::SessionWindows> windows) {
  ui::calls::WindowPorts ports;
  ports.windows = [windows] {
    std::vector<ui::calls::WindowView> out;
    auto list = windows.lock();
    if (!list) return out;
    for (auto key : list->keys()) {
      const ui::SessionWindowFacade* f = list->facade(key);
      if (!f) continue;
      ui::calls::WindowView v;
      v.key = key;
      v.shown_in_main = f->call_only();
      v.call_state = static_cast<int>(f->call_state());
      v.peer_name = f->peer_name().toStdString();
      v.status_line = f->call_status_text().toStdString();
      v.connecting = f->connection_text() == QStringLiteral("Соединение устанавливается");
      v.relayed = f->connection_warning();  // the route line's relay mark
      v.seconds = f->elapsed_seconds();
      v.mic_on = f->mic_on();
      v.chat = f->chat_available();
      v.files = f->file_transfer_allowed();
      out.push_back(std::move(v));
    }
    return out;
  };
  ports.window_action = [windows](std::uint64_t key, const ui::calls::WindowAction& action) {
    auto list = windows.lock();
    ui::SessionWindowFacade* f = list ? list->facade(key) : nullptr;
    if (!f) return;
    using Kind = ui::calls::WindowAction::Kind;
    switch (action.kind) {
      case Kind::Mic:
        f->set_mic_on(action.on);
        Q_EMIT f->mic_toggled(action.on);
        break;
      case Kind::Chat:
        Q_EMIT f->send_chat_message(QString::fromStdString(action.text));
        break;
      case Kind::StopOwnShare:
        // Showing this computer's screen from a call is not offered yet.
        break;
      case Kind::Close:
        list->close_session_window(key);
        break;
    }
  };
  ports.window_status = [windows](const std::string& text) {
    auto list = windows.lock();
    if (!list) return;
    for (auto key : list->keys()) {
      if (auto* f = list->facade(key)) f->set_call_status_line(QString::fromStdString(text));
    }
  };
  return ports;
}

ui::main_window::CallSteps call_steps(std::weak_ptr<ui::calls::CallsArea> calls) {
  ui::main_window::CallSteps steps;
  steps.started = [calls](const std::string& typed) {
    auto a = calls.lock();
    if (a && a->controller()) a->controller()->start_outgoing(typed);
  };
  steps.dropped = [calls] {
    auto a = calls.lock();
    if (a && a->controller()) a->controller()->forget_outgoing_call();
  };
  return steps;
}

}  // namespace zavc::app
