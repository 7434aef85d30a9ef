#include "ui/requests/handler.hpp"

#include <algorithm>

#include "host/operations.hpp"
#include "ui/requests/texts.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/text.hpp"

namespace zavc::ui::requests {
namespace {

constexpr std::string_view k_gui = "zavlink_poc::gui";
constexpr std::string_view k_trust = "zavlink_poc::trust";

using zavc::account::trust::TrustedDevice;

std::uint64_t unix_now(core::Clock& clock) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, clock.unix_secs()));
}

void post_snapshot(const HandlerDeps& deps) {
  if (!deps.trust || !deps.refresh_trusted_page || !deps.post) return;
  auto snapshot = zavc::account::trust::sorted_snapshot(*deps.trust);
  deps.post([refresh = deps.refresh_trusted_page, snapshot = std::move(snapshot)]() mutable {
    refresh(std::move(snapshot));
  });
}

void note_answer(const HandlerDeps& deps, const net::IncomingRequest& r, bool trusted) {
  auto sessions = deps.sessions.lock();
  if (!sessions) return;
  host::AnsweredRequest a;
  a.viewer_key = r.viewer_key;
  if (r.viewer_id != 0) a.device_id = r.viewer_id;
  a.name = text::lossy_utf8(r.viewer_name);
  a.direct = r.direct;
  host::note_request_answer(*sessions, a, trusted);
}

// Signs and writes the list on the blocking pool, off the network thread.
core::Task<Result<void>> save_on_pool(std::shared_ptr<zavc::account::trust::TrustList> list) {
  auto job = [list] { return list->save(); };
  co_return co_await core::spawn_blocking(job);
}

// The trusted device's record, touched and saved; nothing when it is not trusted.
core::Task<std::optional<TrustedDevice>> admit_trusted(const HandlerDeps& deps, const net::IncomingRequest& r,
                                                       core::Clock& clock) {
  auto found = deps.trust->touch(r.viewer_key, unix_now(clock));
  if (!found) co_return std::nullopt;
  ZLOG_INFO(k_gui, "доверенное устройство — подключение без подтверждения", log::kv("name", found->name),
            log::kv("id", r.viewer_id != 0 ? id_text(r.viewer_id) : std::string("none")),
            log::kv("mode", r.requested_mode));
  auto saved = co_await save_on_pool(deps.trust);
  if (!saved) ZLOG_WARN(k_trust, "список доверенных не сохранён", log::kv("error", saved.error().full()));
  co_return found;
}

}  // namespace

// The keys whose request windows are open or about to be, and how many of
// them are strangers'.
struct RequestHandler::Places {
  std::mutex m;
  std::set<sign::Key32> asking;
  std::size_t strangers = 0;
  core::Notify freed;
};

namespace {

// A request's place among the open windows, given back at its end.
class PlaceHold {
 public:
  PlaceHold(std::shared_ptr<RequestHandler::Places> p, const sign::Key32& key, bool stranger)
      : p_(std::move(p)), key_(key), stranger_(stranger) {}
  PlaceHold(PlaceHold&& o) noexcept : p_(std::move(o.p_)), key_(o.key_), stranger_(o.stranger_) {}
  PlaceHold& operator=(PlaceHold&&) = delete;
  ~PlaceHold() {
    if (!p_) return;
    {
      std::lock_guard lock(p_->m);
      p_->asking.erase(key_);
      if (stranger_) --p_->strangers;
    }
    // Every waiter looks again; the permit covers one between its look and its wait.
    p_->freed.notify_waiters();
    p_->freed.notify_one();
  }

 private:
  std::shared_ptr<RequestHandler::Places> p_;
  sign::Key32 key_;
  bool stranger_;
};

// How often a new request of an asker looks again for its stale window.
constexpr auto k_withdraw_retry = std::chrono::seconds(1);

// Waits until `deadline` while strangers hold all their windows, or while
// this asker's earlier request still holds its window: that one is
// withdrawn (the asker asked again); nothing when the time ran out.
core::Task<std::optional<PlaceHold>> take_place(std::shared_ptr<RequestHandler::Places> p, const HandlerDeps& deps,
                                                const net::IncomingRequest& r, core::Clock& clock,
                                                core::SteadyTime deadline) {
  for (bool first = true;; first = false) {
    // Woken at its deadline by a freed place: too late all the same.
    if (!first && clock.now() >= deadline) co_return std::nullopt;
    bool stale = false;
    {
      std::lock_guard lock(p->m);
      stale = p->asking.contains(r.viewer_key);
      if (!stale && (r.known || p->strangers < k_stranger_windows)) {
        p->asking.insert(r.viewer_key);
        if (!r.known) ++p->strangers;
        co_return PlaceHold(p, r.viewer_key, !r.known);
      }
    }
    if (stale) {
      if (!deps.withdraw || !deps.post) co_return std::nullopt;
      if (first) ZLOG_INFO(k_gui, "то же устройство спросило снова — прежний запрос снят");
      deps.post([withdraw = deps.withdraw, key = r.viewer_key] { withdraw(key); });
    }
    const auto now = clock.now();
    if (now >= deadline) co_return std::nullopt;
    // A stale window may not be open yet when it is withdrawn: look again.
    const auto wait = stale ? std::min<core::Duration>(deadline - now, k_withdraw_retry) : deadline - now;
    if (!co_await core::with_timeout(clock, wait, p->freed.wait()) && !stale) co_return std::nullopt;
  }
}

}  // namespace

RequestHandler::RequestHandler(HandlerDeps deps)
    : deps_(std::make_shared<const HandlerDeps>(std::move(deps))), places_(std::make_shared<Places>()) {}

core::Task<net::RequestAnswer> RequestHandler::ask(net::IncomingRequest request) {
  return run(deps_, places_, std::move(request));
}

core::Task<net::RequestAnswer> RequestHandler::run(std::shared_ptr<const HandlerDeps> deps,
                                                   std::shared_ptr<Places> places, net::IncomingRequest r) {
  core::Clock& clock = deps->clock != nullptr ? *deps->clock : core::system_clock();
  const auto deadline = clock.now() + k_request_wait;
  const bool switch_on = !deps->trusted_switch || deps->trusted_switch->load();
  if (switch_on && deps->trust && r.requested_mode != k_mode_call) {
    if (auto device = co_await admit_trusted(*deps, r, clock)) {
      post_snapshot(*deps);
      note_answer(*deps, r, true);
      co_return net::RequestAnswer{true, device->input, device->clipboard, device->files};
    }
  }

  auto place = co_await take_place(places, *deps, r, clock, deadline);
  if (!place) {
    ZLOG_INFO(k_gui, "запрос отклонён: окно этого устройства уже открыто или окон слишком много",
              log::kv("known", r.known));
    co_return net::RequestAnswer{};
  }
  std::string contact;
  if (r.viewer_id != 0 && deps->contact_name) {
    auto job = [name_of = deps->contact_name, id = r.viewer_id] { return name_of(id); };
    contact = co_await core::spawn_blocking(job);
  }
  auto [tx, rx] = core::Oneshot<AccessAnswer>::make();
  auto sender = std::make_shared<AccessSender>(std::move(tx));
  bool posted = false;
  if (deps->post && deps->show_named) {
    posted = deps->post([show = deps->show_named, request = r, contact = std::move(contact), sender]() mutable {
      show(std::move(request), std::move(contact), std::move(*sender));
    });
  } else if (deps->post && deps->show) {
    posted = deps->post(
        [show = deps->show, request = r, sender]() mutable { show(std::move(request), std::move(*sender)); });
  }
  if (!posted) co_return net::RequestAnswer{};
  // The closure owns the sender now: a dropped post drops it, and the window
  // keeps it from here.
  sender.reset();

  auto got = co_await core::with_timeout(clock, std::max(deadline - clock.now(), core::Duration::zero()), rx.recv());
  AccessAnswer answer;
  if (got && *got) answer = **got;
  // The wait running out is no answer either.
  const bool unanswered = !answer.allow && (answer.unanswered || !got);
  if (!answer.allow) answer = AccessAnswer{};
  if (unanswered) {
    ZLOG_INFO(k_gui, "на запрос не ответили — время вышло", log::kv("sas", r.check_code));
    co_return net::RequestAnswer{false, false, false, false, true};
  }
  ZLOG_INFO(k_gui, "ответ на запрос", log::kv("allow", answer.allow), log::kv("input", answer.control),
            log::kv("clipboard", answer.clipboard), log::kv("files", answer.files), log::kv("trusted", answer.trusted),
            log::kv("sas", r.check_code));

  bool noted_trusted = false;
  if (answer.allow && answer.trusted && r.requested_mode == k_mode_full) {
    if (deps->trust) {
      TrustedDevice d;
      d.id_text = r.viewer_id != 0 ? id_text(r.viewer_id) : std::string();
      d.name = text::lossy_utf8(r.viewer_name);
      d.key = r.viewer_key;
      d.added = unix_now(clock);
      d.last_used = unix_now(clock);
      d.input = answer.control;
      d.clipboard = answer.clipboard;
      d.files = answer.files;
      Result<void> stored = deps->trust->put(d);
      if (stored) stored = co_await save_on_pool(deps->trust);
      if (stored) {
        ZLOG_INFO(k_gui, "устройство стало доверенным", log::kv("id", d.id_text));
      } else {
        ZLOG_WARN(k_gui, "доверие не сохранено", log::kv("error", stored.error().full()));
      }
      // A device the full list refused is not trusted, whatever was ticked; a
      // failed save still trusts it for this run.
      noted_trusted = zavc::account::trust::is_trusted(*deps->trust, r.viewer_key);
      post_snapshot(*deps);
    } else {
      noted_trusted = true;
    }
  }
  if (answer.allow) note_answer(*deps, r, noted_trusted);
  co_return net::RequestAnswer{answer.allow, answer.control, answer.clipboard, answer.files};
}

}  // namespace zavc::ui::requests
