#include "app/call_glue.hpp"

namespace zavc::app {

namespace {

// The session window's route line names the relay when the session goes through it.
bool relayed(const ui::SessionWindowFacade& f) { return f.header_detail().contains(QStringLiteral("сервер")); }

}  // namespace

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
      v.relayed = relayed(*f);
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
