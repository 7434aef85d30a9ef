#include "ui/main_window/connect_controller.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "area/services.hpp"
#include "model/address_book.hpp"
#include "model/session_history.hpp"
#include "model/session_registry.hpp"
#include "model/settings_model.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/messenger/lists.hpp"

namespace zavc::ui::main_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
constexpr std::string_view k_waiting = "ждём подтверждения на том компьютере…";

std::string_view mode_word(ui::ConnectMethod method) {
  switch (method) {
    case ui::ConnectMethod::Lan:
      return "lan";
    case ui::ConnectMethod::Ip:
      return "ip";
    case ui::ConnectMethod::Fallback:
      return "fallback";
    case ui::ConnectMethod::Auto:
      break;
  }
  return "auto";
}

}  // namespace

std::uint64_t ViewerLinks::add(std::shared_ptr<ViewerLink> link) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_++;
  links_.emplace_back(id, std::move(link));
  return id;
}

std::size_t ViewerLinks::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(links_, [id](const auto& e) { return e.first == id; });
  return links_.size();
}

std::size_t ViewerLinks::size() {
  std::lock_guard lock(mutex_);
  return links_.size();
}

void ViewerLinks::close_all() {
  std::vector<std::shared_ptr<ViewerLink>> open;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : links_) open.push_back(e.second);
  }
  // Outside the lock: a close may end a session whose hook removes its entry.
  for (auto& l : open) l->bye();
}

std::shared_ptr<ConnectController> ConnectController::create(ConnectDeps deps) {
  return std::shared_ptr<ConnectController>(new ConnectController(std::move(deps)));
}

model::SessionRequest window_request(const ConnectedSession& s) {
  model::SessionRequest r;
  r.title = s.title;
  r.peer_name = s.peer_label;
  r.subtitle = s.subtitle;
  r.verification_code = s.verification_code;
  r.control_right = (s.granted & k_right_control) != 0;
  r.clipboard_right = (s.granted & k_right_clipboard) != 0;
  r.files_right = (s.granted & k_right_files) != 0;
  r.files_only = s.kind.mode == SessionMode::Files;
  r.call = s.kind.call;
  // A call runs in the main window's call view; its session window stays hidden.
  r.mirrored = s.kind.call;
  r.control_granted = s.control_granted;
  if (s.session) r.peer_key = s.session->conn.remote_key();
  r.peer_id_text = s.peer_label;
  return r;
}

std::uint64_t ConnectController::now_s() const {
  const std::int64_t s = deps_.services ? deps_.services->clock().unix_secs() : core::system_clock().unix_secs();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

bool ConnectController::post(std::function<void()> fn) const {
  return deps_.services && deps_.services->post(std::move(fn));
}

void ConnectController::start_connect(std::string_view text, ui::ConnectPurpose purpose, ui::ConnectMethod method) {
  // The check code shown means the host's person is deciding: the user may
  // have meant another computer, and may choose it without cancelling first.
  const bool replaces = card_.phase == ConnectPhase::Connecting && !card_.code.empty();
  if (card_.phase != ConnectPhase::Idle && !replaces) return;
  const std::string typed(text::trim(text));
  auto target = net::target::parse(typed);
  if (!target) {
    card_.error = target.error().text();
    show();
    return;
  }
  if (!deps_.port || !deps_.port->network_up()) {
    card_.error = std::string(k_network_starting);
    show();
    return;
  }
  ConnectJob job{typed, *target, session_kind(purpose), method};
  if (replaces) {
    ++attempt_;
    if (auto abort = std::move(abort_)) abort();
    drop_call();
  }
  if (deps_.settings) {
    const settings::ConnectMode mode = stored_mode(method);
    // The writer leaves the file alone when the mode is the stored one; a
    // failed save is logged as any setting's, and kept for the next.
    deps_.settings->change([mode](settings::Settings& s) { s.mode = mode; });
  }
  card_ = ConnectCard{};
  card_.phase = ConnectPhase::Connecting;
  card_.status = job.kind.call ? "звоню…" : "подключение…";
  show();
  ZLOG_INFO(k_log, "подключение", log::kv("target", messenger::lists::normalize_target(typed)),
            log::kv("mode", mode_word(method)), log::kv("sm", static_cast<std::uint32_t>(job.kind.mode)));
  const std::uint64_t attempt = ++attempt_;
  if (job.kind.call) {
    calling_ = true;
    if (deps_.call_view) deps_.call_view->call_placed(typed);
  }
  abort_ = deps_.port->start(job, events_for(attempt, job));
}

void ConnectController::drop_call() {
  if (!std::exchange(calling_, false)) return;
  if (deps_.call_view) deps_.call_view->call_dropped();
}

ConnectEvents ConnectController::events_for(std::uint64_t attempt, const ConnectJob& job) {
  std::weak_ptr<ConnectController> weak = weak_from_this();
  // Events come from the port's thread; services post to the UI thread from any.
  auto post = [services = deps_.services](std::function<void()> fn) {
    return services && services->post(std::move(fn));
  };
  // The check code goes with the session to its window; kept on the
  // worker's side, so it does not depend on the order of posted events.
  struct SeenCode {
    std::mutex mutex;
    std::string code;
  };
  auto seen = std::make_shared<SeenCode>();
  ConnectEvents e;
  e.status = [weak, post, attempt](std::string text) {
    post([weak, attempt, text = std::move(text)] {
      auto self = weak.lock();
      if (!self || self->attempt_ != attempt || self->card_.phase != ConnectPhase::Connecting) return;
      self->card_.status = text;
      self->show();
    });
  };
  e.code = [weak, post, attempt, seen](std::string code) {
    {
      std::lock_guard lock(seen->mutex);
      seen->code = code;
    }
    post([weak, attempt, code = std::move(code)] {
      auto self = weak.lock();
      if (!self || self->attempt_ != attempt || self->card_.phase != ConnectPhase::Connecting) return;
      self->card_.code = code;
      self->card_.status = std::string(k_waiting);
      self->show();
    });
  };
  e.failed = [weak, attempt](std::string text) {
    if (auto self = weak.lock()) self->fail(attempt, std::move(text));
  };
  e.connected = [weak, attempt, job, seen](PortSession s) {
    auto self = weak.lock();
    if (!self) {
      if (s.link) s.link->bye();
      return;
    }
    std::string code;
    {
      std::lock_guard lock(seen->mutex);
      code = seen->code;
    }
    self->on_connected(attempt, job, std::move(s), std::move(code));
  };
  return e;
}

void ConnectController::fail(std::uint64_t attempt, std::string text) {
  ZLOG_WARN(k_log, "подключение не удалось", log::kv("error", text));
  std::weak_ptr<ConnectController> weak = weak_from_this();
  post([weak, attempt, text = std::move(text)] {
    auto self = weak.lock();
    if (!self || self->attempt_ != attempt || self->card_.phase != ConnectPhase::Connecting) return;
    self->card_ = ConnectCard{};
    self->card_.error = text;
    self->show();
    self->drop_call();
  });
}

void ConnectController::on_connected(std::uint64_t attempt, const ConnectJob& job, PortSession s, std::string code) {
  ConnectedSession c;
  c.typed = job.typed;
  c.verification_code = std::move(code);
  c.kind = job.kind;
  c.granted = s.granted;
  c.peer_label = peer_label(job.target, s.host_id);
  c.route = session_route(s.discovery, s.relayed);
  c.rights = rights_text(job.kind, s.granted);
  c.subtitle = c.route;

  // Blocking file work: this runs on a worker, never on the UI thread.
  lists_->add_recent({job.typed, c.peer_label, c.route, now_s()});
  std::string name;
  const std::string peer_key = display_id(c.peer_label);
  const auto book = deps_.book ? deps_.book->snapshot() : nullptr;
  for (const auto& b : book ? book->book.items : std::vector<messenger::lists::BookItem>{}) {
    if (display_id(b.target) == peer_key) {
      name = b.name;
      break;
    }
  }
  c.title = name.empty() ? c.peer_label : name + " · " + c.peer_label;
  // The history's title reads the peer first, then its name.
  c.history_title = name.empty() ? c.peer_label : c.peer_label + " · " + name;
  c.shown_peer = shown_peer(c.peer_label, name);
  c.summary = session_summary(c.shown_peer, c.route, rights_suffix(job.kind, s.granted));
  c.link = s.link;
  c.session = std::move(s.session);
  c.link_id = deps_.links->add(s.link);

  std::weak_ptr<ConnectController> weak = weak_from_this();
  const std::uint64_t link_id = c.link_id;
  auto links = deps_.links;
  auto link = s.link;
  const bool posted = post([weak, attempt, c = std::move(c)]() mutable {
    auto self = weak.lock();
    if (!self) {
      c.link->bye();
      return;
    }
    self->hand_over(attempt, std::move(c));
  });
  if (!posted) {
    links->remove(link_id);
    if (link) link->bye();
    fail(attempt, "Окно сеанса не открылось: окно программы уже закрыто");
  }
}

void ConnectController::hand_over(std::uint64_t attempt, ConnectedSession s) {
  if (attempt_ != attempt || card_.phase != ConnectPhase::Connecting) {
    // Cancelled while the session came up.
    deps_.links->remove(s.link_id);
    if (s.link) s.link->bye();
    return;
  }
  if (auto v = deps_.view.lock()) v->recent_changed();
  card_.code.clear();
  card_.status.clear();
  card_.peer_label = s.summary;
  card_.phase = ConnectPhase::Connected;
  shown_ = Shown{s.link_id, s.shown_peer, s.route, s.granted};
  show();
  abort_ = nullptr;
  s.control_granted = [weak = weak_from_this(), link_id = s.link_id] {
    if (auto self = weak.lock()) self->control_granted(link_id);
  };
  Result<std::uint64_t> opened = open_window(s);
  if (!opened) {
    deps_.links->remove(s.link_id);
    if (s.link) s.link->bye();
    card_ = ConnectCard{};
    card_.error = "Окно сеанса не открылось: " + opened.error().full();
    ZLOG_WARN(k_log, "подключение не удалось", log::kv("error", card_.error));
    show();
    drop_call();
    return;
  }
  windows_.emplace_back(s.link_id, *opened);
  // The session's window carries the call from here on.
  calling_ = false;
}

// The session's window opens in the session windows' area; its end goes to
// the history and the card.
Result<std::uint64_t> ConnectController::open_window(const ConnectedSession& s) {
  if (!deps_.windows) return zavc::fail(Error("окна сеансов закрыты"));
  model::SessionOpen open;
  // Read before the session moves into the window.
  open.request = window_request(s);
  open.session = s.session;
  open.closed = end_hook(s);
  return deps_.windows->open(std::move(open));
}

model::SessionClosed ConnectController::end_hook(const ConnectedSession& s) {
  std::weak_ptr<ConnectController> weak = weak_from_this();
  auto links = deps_.links;
  auto services = deps_.services;
  auto lists = lists_;
  auto history = deps_.history;
  messenger::lists::HistoryEntry entry{s.typed, s.history_title, s.route, s.rights, 0, 0, false};
  const std::uint64_t link_id = s.link_id;
  const bool call = s.kind.call;
  return [weak, links, services, lists, history, entry, link_id, call](std::optional<std::string> reason,
                                                                       std::chrono::steady_clock::duration open_for) {
    const auto duration =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(open_for).count());
    const std::size_t remaining = links->remove(link_id);
    auto e = entry;
    auto self = weak.lock();
    e.at = self ? self->now_s() : 0;
    e.duration = duration;
    // The history page follows the model once the entry is written.
    if (history)
      history->record(std::move(e));
    else
      lists->add_history(std::move(e));
    if (!services) return;
    services->post([weak, remaining, reason = std::move(reason), call, link_id] {
      auto self = weak.lock();
      if (!self) return;
      std::erase_if(self->windows_, [link_id](const auto& w) { return w.first == link_id; });
      const SessionEndUpdate u = session_end_update(remaining, reason, call);
      if (u.idle && self->card_.phase == ConnectPhase::Connected) {
        self->card_.phase = ConnectPhase::Idle;
        self->card_.peer_label.clear();
      }
      if (u.notice) self->card_.error = *u.notice;
      self->show();
    });
  };
}

void ConnectController::cancel_connect() {
  if (card_.phase != ConnectPhase::Connecting) return;
  ++attempt_;
  if (auto abort = std::move(abort_)) abort();
  card_ = ConnectCard{};
  show();
  drop_call();
}

void ConnectController::disconnect_session() {
  if (card_.phase != ConnectPhase::Connected) return;
  // A session ends as its window's close ends it: the host releases the
  // keys held by remote input first, "bye" follows a moment later.
  if (deps_.sessions) {
    const auto open = windows_;  // a close runs its end hook
    for (const auto& w : open) deps_.sessions->close(w.second);
  }
  // Whatever has no window has only its connection to close; a closed
  // window's end hook took its link out already.
  deps_.links->close_all();
}

void ConnectController::control_granted(std::uint64_t link_id) {
  if (card_.phase != ConnectPhase::Connected || shown_.link_id != link_id) return;
  shown_.granted |= k_right_control;
  card_.peer_label = session_summary(shown_.peer, shown_.route,
                                     rights_suffix(SessionKind{SessionMode::Screen, false}, shown_.granted));
  show();
}

void ConnectController::clear_error() {
  if (card_.error.empty()) return;
  card_.error.clear();
  show();
}

}  // namespace zavc::ui::main_window
