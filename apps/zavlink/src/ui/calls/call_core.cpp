/*
 * Gives the parts of the call controller one way to tell the time, reach the pool and the UI
 * thread, and list the registry's calls. The services and the registry may be null: the clock is
 * then the system's, jobs are dropped and the lists are empty. The record of the call is read
 * through its guard, which answers nothing while the record is in use, so each read here names a
 * value to fall back on.
 */
#include "ui/calls/call_core.hpp"

#include <algorithm>
#include <ctime>

#include "model/call_registry.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

}  // namespace

CallCore::CallCore(UiState* ui_state, CallPorts call_ports)
    : state(ui_state), ports(std::move(call_ports)), ui(std::string(k_log), "состояние звонка") {}

core::SteadyTime CallCore::now() const {
  return (ports.services ? ports.services->clock() : core::system_clock()).now();
}

// False without services: the job is then dropped, not run on the calling thread.
bool CallCore::background(std::function<void()> job) const {
  return ports.services && ports.services->background(std::move(job));
}

std::function<bool(std::function<void()>)> CallCore::poster() const {
  // The lambda copies the services pointer and not this, so a pool job may still call it after the
  // core is gone.
  return [services = ports.services](std::function<void()> fn) { return services && services->post(std::move(fn)); };
}

void CallCore::after(std::chrono::milliseconds delay, std::function<void()> fn) const {
  if (ports.services) ports.services->after(delay, std::move(fn));
}

std::int64_t CallCore::wall_s() const {
  const auto w = (ports.services ? ports.services->clock() : core::system_clock()).wall();
  return std::chrono::duration_cast<std::chrono::seconds>(w.time_since_epoch()).count();
}

std::int64_t CallCore::utc_offset() const {
  if (ports.services) return ports.services->utc_offset();
  const std::time_t t = static_cast<std::time_t>(wall_s());
  std::tm local{};
  localtime_r(&t, &local);
  // Seconds east of UTC, daylight saving included: UTC+3 gives 10800.
  return local.tm_gmtoff;
}

std::string CallCore::now_hhmm() const { return clock_text(wall_s(), utc_offset()); }

Phase CallCore::phase() const {
  return ui.with([](CallUi& u) { return u.phase; }).value_or(Phase{});
}

std::vector<model::CallState> CallCore::calls_of(model::CallSide side) const {
  std::vector<model::CallState> out;
  if (!ports.calls) return out;
  for (auto& c : ports.calls->states()) {
    if (c.side == side) out.push_back(std::move(c));
  }
  return out;
}

std::shared_ptr<model::Call> CallCore::viewer_call(std::uint64_t key) const {
  return ports.calls ? ports.calls->find(model::CallSide::Viewer, key) : nullptr;
}

std::vector<model::CallState> CallCore::added_calls() const {
  std::vector<model::CallState> out;
  if (!ports.calls) return out;
  // A leg whose call was ended here is left out even while the registry still has it under way.
  const auto ended = ui.with([](CallUi& u) { return u.legs_ended_here; }).value_or(std::vector<std::uint64_t>{});
  for (auto& s : ports.calls->states()) {
    if (s.side == model::CallSide::Leg && s.under_way() && std::ranges::find(ended, s.id) == ended.end())
      out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> CallCore::legs_in_call() const {
  std::vector<std::string> names;
  if (!ports.calls) return names;
  for (const auto& s : ports.calls->states()) {
    if (s.side == model::CallSide::Leg && s.phase == model::CallPhase::Running)
      names.push_back(zavc::account::forms::ids_with_spaces(s.peer_name));
  }
  return names;
}

}  // namespace zavc::ui::calls_ui
