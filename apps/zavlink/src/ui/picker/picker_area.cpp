/*
 * Opens the share picker for the host sessions or for a session window, and applies what the user
 * picks. A host opener gathers the sessions it serves into a HostAudience, gives the picker an
 * action bound to them and returns the audience for the area to watch. Both the action and the
 * session observer pass that audience through still_served, so a session that ended while the user
 * chose is left out. Requests come in through a shared Answer, whose pointer to the area is set by
 * start and cleared by shutdown; outside that span they do nothing.
 */
#include "ui/picker/picker_area.hpp"

#include <algorithm>

#include "host/operations.hpp"
#include "model/session_registry.hpp"
#include "zavc/core/log.hpp"

namespace zavc::ui::picker {

namespace {

constexpr std::string_view k_log = "zavlink_poc::share_pick";

// Sessions with an empty label are skipped, so the count shown for several peers can be lower than
// the number of sessions served.
std::string audience(const std::vector<host::HostSessionInfo>& sessions, const area::BookName& book_name) {
  std::vector<std::string> labels;
  for (const auto& s : sessions) {
    if (!s.label.empty()) labels.push_back(s.label);
  }
  return audience_label(labels, book_name);
}

std::vector<std::uint64_t> ids_of(const std::vector<host::HostSessionInfo>& sessions) {
  std::vector<std::uint64_t> ids;
  for (const auto& s : sessions) ids.push_back(s.session_id);
  return ids;
}

}  // namespace

// The ids come in the order of `now`, not of the audience. A start audience keeps a session for as
// long as it is listed; a change audience also drops one that shows nothing, while a paused one
// still counts. Audience ids 1 and 2 against a list of 2 and 3 give just 2.
std::vector<std::uint64_t> still_served(const HostAudience& audience, const std::vector<host::HostSessionInfo>& now) {
  std::vector<std::uint64_t> ids;
  for (const auto& s : now) {
    if (std::find(audience.ids.begin(), audience.ids.end(), s.session_id) == audience.ids.end()) continue;
    if (audience.change && s.share_status == host::ShareStatus::NoShare) continue;
    ids.push_back(s.session_id);
  }
  return ids;
}

// The action holds the sessions weakly, so an open picker does not keep them alive, and has its
// own copy of the audience. Who is served is worked out when the pick arrives, not when the picker
// opened.
std::function<void(Pick)> host_pick_action(std::weak_ptr<host::HostSessions> weak, HostAudience audience) {
  return [weak, audience = std::move(audience)](Pick pick) {
    auto sessions = weak.lock();
    if (!sessions) return;
    // The sessions may have ended while the user chose.
    const auto ids = still_served(audience, host::session_infos(*sessions));
    if (ids.empty()) {
      ZLOG_INFO(k_log, "выбор не применён: показывать больше некому");
      return;
    }
    // Protection and quality are set before the source and the start, so the show begins with them
    // in place. Quality is capped at 2: a pick of 7 is set as 2.
    host::set_secure_display(*sessions, pick.protect);
    host::set_stream_quality(*sessions, std::min<std::uint8_t>(pick.quality, 2), {});
    host::set_share_source(*sessions, ids, pick.source);
    if (!audience.change) {
      ZLOG_INFO(k_log, "демонстрация начата после выбора", log::kv("source", describe(pick.source)),
                log::kv("quality", static_cast<int>(pick.quality)), log::kv("protect", pick.protect));
      for (auto id : ids) host::start_share(*sessions, host::Which::session(id));
      return;
    }
    ZLOG_INFO(k_log, "демонстрация: сменили экран или окно", log::kv("source", describe(pick.source)),
              log::kv("protect", pick.protect));
    // A session already showing needs nothing beyond the new source. `paused` was noted at
    // opening, so it is checked against `ids`: a session that ended since then is not started.
    for (auto id : audience.paused) {
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) host::start_share(*sessions, host::Which::session(id));
    }
  };
}

// True means keep watching, false means forget the audience. The owner is compared first because
// another opener may have taken the picker over, and that picker must not be closed on this
// audience's account.
bool close_when_unserved(PickerController& picker, const HostAudience& audience,
                         const std::vector<host::HostSessionInfo>& now) {
  if (!picker.is_open() || picker.owner() != audience.owner) return false;
  if (!still_served(audience, now).empty()) return true;
  picker.close_if_owned_by(audience.owner);
  return false;
}

// Takes the call_only sessions, narrowed to `only` when it is given. Without a match, or when the
// picker fails to open, it returns nothing. Quality is preselected from the first call, again
// capped at 2.
std::optional<HostAudience> open_to_start(PickerController& picker, const std::shared_ptr<host::HostSessions>& sessions,
                                          std::optional<std::uint64_t> only, const area::BookName& book_name) {
  if (!sessions) return std::nullopt;
  std::vector<host::HostSessionInfo> calls;
  for (auto& s : host::session_infos(*sessions)) {
    if (s.call_only && (!only || s.session_id == *only)) calls.push_back(std::move(s));
  }
  if (calls.empty()) {
    ZLOG_INFO(k_log, "показывать некому: звонков нет");
    return std::nullopt;
  }
  HostAudience served{"host-start", ids_of(calls), false};
  OpenRequest r;
  r.owner = served.owner;
  r.audience = audience(calls, book_name);
  r.quality = std::min<std::uint8_t>(calls.front().quality, 2);
  r.protect = sessions->secure_display.load();
  // The action gets a copy of `served`; the returned one is for close_when_unserved.
  r.action = host_pick_action(sessions, served);
  if (!picker.open(std::move(r))) return std::nullopt;
  return served;
}

std::optional<HostAudience> open_to_switch(PickerController& picker,
                                           const std::shared_ptr<host::HostSessions>& sessions,
                                           const area::BookName& book_name) {
  if (!sessions) return std::nullopt;
  std::vector<host::HostSessionInfo> showing;
  for (auto& s : host::session_infos(*sessions)) {
    if (s.share_status != host::ShareStatus::NoShare) showing.push_back(std::move(s));
  }
  if (showing.empty()) {
    ZLOG_INFO(k_log, "сменить нечего: показ не идёт");
    return std::nullopt;
  }
  const auto& first = showing.front();
  HostAudience served{"switch", ids_of(showing), true};
  // With session 4 showing and 5 paused, both are in `ids` and 5 is also in `paused`: a pick gives
  // both the new source and starts 5.
  for (const auto& s : showing) {
    if (s.share_status == host::ShareStatus::Paused) served.paused.push_back(s.session_id);
  }
  OpenRequest r;
  r.owner = served.owner;
  r.change_mode = true;
  // May be empty even in change mode; then no tile is marked and the picker selects the last pick
  // or a display.
  r.current = shown_source(first);
  r.audience = audience(showing, book_name);
  r.quality = std::min<std::uint8_t>(first.quality, 2);
  r.protect = sessions->secure_display.load();
  r.action = host_pick_action(sessions, served);
  if (!picker.open(std::move(r))) return std::nullopt;
  return served;
}

// The Answer exists from construction, so offer can hand it out before start has run.
PickerArea::PickerArea() : answer_(std::make_shared<Answer>()) {}

// Others may still hold the Answer once the area is gone; with the pointer cleared their calls do
// nothing.
PickerArea::~PickerArea() { answer_->area = nullptr; }

void PickerArea::Answer::open(std::optional<std::uint64_t> session, bool change) {
  if (area) area->open_for_host(change, session);
}

void PickerArea::Answer::open_own(std::uint64_t key, const std::string& audience, Chosen chosen) {
  if (area) area->open_for_window(key, audience, std::move(chosen));
}

void PickerArea::Answer::show(std::uint64_t key, const std::string& peer_name) {
  if (area && area->toast_) area->toast_->show(key, peer_name);
}

// A toast that belongs to another session stays, and key 0 closes nothing.
void PickerArea::Answer::close(std::uint64_t key) {
  if (area && area->toast_ && key != 0 && area->toast_->current_session() == key) area->toast_->close();
}

void PickerArea::Answer::close_any() {
  if (area && area->toast_) area->toast_->close();
}

void PickerArea::offer(area::Requests& requests) {
  requests.picker = answer_;
  requests.share_toast = answer_;
}

Result<void> PickerArea::start(const area::Context& context, area::NetworkHooks&) {
  PickerDeps deps;
  deps.services = context.services;
  controller_ = PickerController::create(std::move(deps));
  toast_ = ToastController::create({.sessions = context.session_list, .main_window = context.main_window});
  sessions_ = context.sessions;
  book_ = context.book;
  // The context object of the connection below: deleting it in shutdown disconnects the handler.
  follow_ = std::make_unique<QObject>();
  // Set once the controller and the toast exist, so a request cannot reach an area without them.
  answer_->area = this;
  // A session window that goes takes its share toast and the picker it
  // opened with it.
  if (auto sessions = context.session_list) {
    QObject::connect(
        sessions.get(), &model::SessionRegistry::gone, follow_.get(),
        [toast = std::weak_ptr<model::ShareToastRequests>(answer_), picker = std::weak_ptr(controller_)](quint64 key) {
          if (auto t = toast.lock()) t->close(key);
          // The owner text must match the one open_for_window builds from the same key, or the
          // picker stays open after its window.
          if (auto p = picker.lock()) p->close_if_owned_by("w:" + std::to_string(key));
        });
  }
  // A host opener's picker closes once nobody it was opened for is left.
  if (context.host_updates) {
    std::weak_ptr<PickerController> weak = controller_;
    // The observer shares the audience's holder instead of copying its value, so it sees audiences
    // set by later openings. After the reset it returns early until the next host opening fills
    // it.
    context.host_updates->on_sessions([weak, served = audience_](const std::vector<host::HostSessionInfo>& now) {
      auto picker = weak.lock();
      if (!picker || !*served) return;
      if (!close_when_unserved(*picker, **served, now)) served->reset();
    });
  }
  return {};
}

void PickerArea::open_for_host(bool change, std::optional<std::uint64_t> session) {
  if (!controller_) return;
  const area::BookName names = area::book_names(book_);
  auto opened = change ? open_to_switch(*controller_, sessions_.lock(), names)
                       : open_to_start(*controller_, sessions_.lock(), session, names);
  // A failed opening leaves the earlier audience in place, so a picker still open for it goes on
  // being watched.
  if (opened) *audience_ = std::move(opened);
}

void PickerArea::open_for_window(std::uint64_t key, const std::string& audience,
                                 std::function<void(const host::ShareSource&, bool, std::uint8_t)> chosen) {
  auto sessions = sessions_.lock();
  if (!controller_ || !sessions) return;
  OpenRequest r;
  r.owner = "w:" + std::to_string(key);
  r.audience = audience;
  // No session's quality is read here, so 1 is preselected.
  r.quality = 1;
  r.protect = sessions->secure_display.load();
  r.action = [chosen = std::move(chosen)](Pick pick) { chosen(pick.source, pick.protect, pick.quality); };
  (void)controller_->open(std::move(r));
}

void PickerArea::shutdown() {
  // Requests are cut off first, so none can open a picker or a toast while the rest is taken down.
  // The controller is closed but kept, and controller() still returns it.
  answer_->area = nullptr;
  follow_.reset();
  if (controller_) controller_->close();
  toast_.reset();
}

}  // namespace zavc::ui::picker
