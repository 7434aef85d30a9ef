#include "ui/picker/picker_area.hpp"

#include <algorithm>

#include "host/operations.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::ui::picker {

namespace {

constexpr std::string_view k_log = "zavlink_poc::share_pick";

std::string audience(const std::vector<host::HostSessionInfo>& sessions) {
  std::string out;
  for (const auto& s : sessions) {
    if (s.label.empty()) continue;
    if (!out.empty()) out += ", ";
    out += s.label;
  }
  return account::forms::ids_with_spaces(out);
}

std::vector<std::uint64_t> ids_of(const std::vector<host::HostSessionInfo>& sessions) {
  std::vector<std::uint64_t> ids;
  for (const auto& s : sessions) ids.push_back(s.session_id);
  return ids;
}

// The action of a pick for these sessions: protection and quality host-wide,
// then the source, then the show.
std::function<void(Pick)> apply_to(std::weak_ptr<host::HostSessions> weak, std::vector<std::uint64_t> ids, bool start) {
  return [weak, ids = std::move(ids), start](Pick pick) {
    auto sessions = weak.lock();
    if (!sessions) return;
    host::set_secure_display(*sessions, pick.protect);
    host::set_stream_quality(*sessions, std::min<std::uint8_t>(pick.quality, 2), {});
    host::set_share_source(*sessions, ids, pick.source);
    if (start) {
      for (auto id : ids) host::start_share(*sessions, host::Which::session(id));
    }
  };
}

}  // namespace

void open_to_start(PickerController& picker, const std::shared_ptr<host::HostSessions>& sessions,
                   std::optional<std::uint64_t> only) {
  if (!sessions) return;
  std::vector<host::HostSessionInfo> calls;
  for (auto& s : host::session_infos(*sessions)) {
    if (s.call_only && (!only || s.session_id == *only)) calls.push_back(std::move(s));
  }
  if (calls.empty()) {
    ZLOG_INFO(k_log, "показывать некому: звонков нет");
    return;
  }
  OpenRequest r;
  r.owner = "host-start";
  r.audience = audience(calls);
  r.quality = std::min<std::uint8_t>(calls.front().quality, 2);
  r.protect = sessions->secure_display.load();
  r.action = apply_to(sessions, ids_of(calls), true);
  (void)picker.open(std::move(r));
}

void open_to_switch(PickerController& picker, const std::shared_ptr<host::HostSessions>& sessions) {
  if (!sessions) return;
  std::vector<host::HostSessionInfo> showing;
  for (auto& s : host::session_infos(*sessions)) {
    if (s.share_status != host::ShareStatus::NoShare) showing.push_back(std::move(s));
  }
  if (showing.empty()) {
    ZLOG_INFO(k_log, "сменить нечего: показ не идёт");
    return;
  }
  const auto& first = showing.front();
  OpenRequest r;
  r.owner = "switch";
  r.change_mode = true;
  r.current = first.window_id != 0 ? ShareSource{ShareSource::Window{first.window_id, first.window_title}}
                                   : ShareSource{ShareSource::Screen{first.monitor}};
  r.audience = audience(showing);
  r.quality = std::min<std::uint8_t>(first.quality, 2);
  r.protect = sessions->secure_display.load();
  r.action = apply_to(sessions, ids_of(showing), false);
  (void)picker.open(std::move(r));
}

Result<void> PickerArea::start(const area::Context& context, area::NetworkHooks&) {
  PickerDeps deps;
  core::Executor executor = context.executor;
  deps.background = [executor](std::function<void()> job) {
    return core::blocking_pool_of(executor).submit(std::move(job));
  };
  controller_ = PickerController::create(std::move(deps));
  toast_ = ToastController::create({.reopen = reopen_});
  sessions_ = context.sessions;
  return {};
}

void PickerArea::open_for_host(bool change, std::optional<std::uint64_t> session) {
  if (!controller_) return;
  if (change) {
    open_to_switch(*controller_, sessions_.lock());
  } else {
    open_to_start(*controller_, sessions_.lock(), session);
  }
}

void PickerArea::shutdown() {
  if (controller_) controller_->close();
  toast_.reset();
}

}  // namespace zavc::ui::picker
