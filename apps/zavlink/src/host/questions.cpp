// The answers to files, call and control questions, and the console's
// consent to a connection request.
#include "host/questions.hpp"

#include <cstdlib>
#include <fmt/format.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "host/messages.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::host {

namespace {

constexpr std::string_view k_log = "zavlink_poc::host::session";

void offer_answer(HostSession& s, std::uint32_t batch, bool accepted, std::string text) {
  s.push(wire::hm::OfferAnswer{batch, accepted, std::move(text)});
}

}  // namespace

// Maps a position given in 65535ths of the selected monitor to desktop coordinates, or gives
// nothing when the index is past the list. On a monitor 1920 wide at x 0, 65535 lands on 1919 and
// 32768 on 959, as the division rounds down.
std::optional<std::pair<std::int32_t, std::int32_t>> drop_point(const std::vector<Monitor>& monitors,
                                                                std::uint8_t selected, std::uint16_t x,
                                                                std::uint16_t y) {
  if (selected >= monitors.size()) return std::nullopt;
  const Monitor& m = monitors[selected];
  // One less than the size, so that the largest input hits the last pixel rather than the one
  // beyond it. The 64-bit type also keeps the products below from overflowing.
  std::int64_t w = std::max<std::int64_t>(std::int64_t{m.width} - 1, 1);
  std::int64_t h = std::max<std::int64_t>(std::int64_t{m.height} - 1, 1);
  auto fit = [](std::int64_t v) { return v > 2147483647 ? 0 : static_cast<std::int32_t>(v); };
  return std::pair{fit(m.x + x * w / 65535), fit(m.y + y * h / 65535)};
}

core::Task<void> answer_file_offer(std::shared_ptr<HostSession> session, std::shared_ptr<HostSessions> registry,
                                   std::string peer_label, wire::Offer offer) {
  // The reference stays valid across every suspension because the coroutine holds the shared_ptr
  // by value.
  HostSession& s = *session;
  if (!s.rights.files) {
    offer_answer(s, offer.batch, false, "передача файлов не разрешена");
    co_return;
  }
  auto malformed = [&] { offer_answer(s, offer.batch, false, "неверное описание файлов"); };
  // Checked before anyone is asked; a batch number already in use is refused here, so it cannot
  // disturb the batch that holds it.
  if (offer.count == 0 || offer.count > k_max_offer_count || s.incoming->has_batch(offer.batch)) {
    malformed();
    co_return;
  }
  std::optional<std::pair<std::int32_t, std::int32_t>> point;
  // Worked out from the monitor selected when the offer arrives, so switching screens while the
  // question is open does not move the drop point.
  if (offer.point) point = drop_point(s.view->monitors(), s.view->monitor.load(), offer.point->x, offer.point->y);

  // Without a folder from the front end the user's own is used: a relative
  // path would put the files in whatever the working directory is.
  auto dest_of = registry->env().downloads_dir;
  auto job = [dest_of] { return dest_of ? dest_of() : macos::downloads_dir(); };
  std::filesystem::path dest = co_await core::spawn_blocking(job);
  const std::string dest_label = macos::folder_label(dest);
  ZLOG_INFO(k_log, "предложены файлы", log::kv("batch", offer.batch), log::kv("count", offer.count),
            log::kv("bytes", offer.bytes),
            log::kv("point", point ? fmt::format("{},{}", point->first, point->second) : std::string()),
            log::kv("dest", dest.string()));

  // Set by an earlier answer that accepted later offers too; such offers skip the question but
  // still go through the checks above and add_batch below.
  if (!s.incoming->without_asking.load()) {
    auto [tx, rx] = core::Oneshot<FilesAnswer>::make();
    FilesQuestion q;
    q.batch = offer.batch;
    q.count = offer.count;
    q.files = offer.files;
    q.bytes = offer.bytes;
    q.items = offer.items;
    q.more = offer.more;
    q.point = point;
    q.destination = dest_label;
    q.peer = peer_label;
    q.reply = std::move(tx);
    if (auto hook = registry->files_hook()) {
      (*hook)(std::move(q));
    } else {
      registry->print(files_question_line(q));
      // With no hook to ask, the offer is printed and accepted at once, for this batch only. The
      // answer is sent before anyone waits on rx, which then picks it up.
      q.reply.send(FilesAnswer{true, false});
    }
    auto answer = co_await core::with_timeout(s.clock(), k_files_question_timeout, rx.recv());
    // A timeout, a reply dropped without an answer and a plain refusal all count as not accepted.
    bool accepted = answer && *answer && (*answer)->accept;
    if (accepted && (*answer)->accept_later) s.incoming->without_asking.store(true);
    if (!accepted) {
      ZLOG_INFO(k_log, "файлы отклонены", log::kv("batch", offer.batch));
      // The empty text sets a declined or unanswered question apart from the refusals above, which
      // carry a reason.
      offer_answer(s, offer.batch, false, {});
      co_return;
    }
  }
  // Another offer may have taken the number while this one was asked about.
  if (!s.incoming->add_batch(offer.batch, make_incoming_batch(dest, offer, dest_label))) {
    malformed();
    co_return;
  }
  offer_answer(s, offer.batch, true, dest_label);
}

core::Task<void> answer_call_offer(std::shared_ptr<HostSession> session, std::shared_ptr<HostSessions> registry,
                                   core::Oneshot<bool>::Receiver reply, std::shared_ptr<CallQuestion> question) {
  using namespace asio::experimental::awaitable_operators;
  HostSession& s = *session;
  // Waits for whichever comes first: index 0 is the cancel, index 1 the reply or its timeout. A
  // cancelled question ends here without touching the call or raising an event.
  auto got = co_await (question->cancelled.wait() || core::with_timeout(s.clock(), k_call_question_wait, reply.recv()));
  if (got.index() == 0) co_return;
  // A cancel that came in after the answer still wins.
  if (question->done.exchange(true)) co_return;
  const auto& answer = std::get<1>(got);
  // Three layers must hold: no timeout, a reply actually sent, and that reply being true. Silence
  // therefore declines the call.
  bool accepted = answer && *answer && **answer;
  s.drop_call_question(question);
  auto& calls = *registry->env().calls;
  if (accepted) {
    s.start_call(calls, true);
  } else if (s.decline_call(calls)) {
    ZLOG_INFO(k_log, "звонок отклонён");
  }
  if (auto events = event_callback(*registry)) (*events)(event::CallStateChanged{});
}

core::Task<void> answer_control_request(std::shared_ptr<HostSession> session, std::shared_ptr<HostSessions> registry,
                                        core::Oneshot<bool>::Receiver reply) {
  HostSession& s = *session;
  auto answer = co_await core::with_timeout(s.clock(), k_control_question_wait, reply.recv());
  bool allowed = answer && *answer && **answer;
  // Control is granted only while a whole screen is shared. If a window was chosen while the
  // question was open, even a yes ends as a refusal.
  if (allowed && s.view->window_id.load() == 0) {
    ZLOG_INFO(k_log, "управление разрешено по просьбе");
    // The grant is recorded before the answer and session info go out, so a viewer that reacts at
    // once finds control already on.
    s.control_granted.store(true);
    s.view->control_enabled.store(true);
    s.push(wire::hm::ControlAnswer{ControlReply::Granted});
    send_session_info(s);
  } else {
    ZLOG_INFO(k_log, "в управлении отказано");
    s.note_control_refusal();
    s.push(wire::hm::ControlAnswer{ControlReply::Refused});
  }
  // Only now may the viewer ask again: a request let in before the refusal
  // was noted would skip the cool-down and be told "asked" ahead of this answer.
  s.control_request_pending.store(false);
  notify_changed(*registry);
}

// Nobody is asked here: the answer comes from the auto_allow hook alone, and without it each
// request is refused. The request text and the outcome are printed either way.
bool ask_consent(const ConsentRequest& request, const std::function<void(std::string_view)>& print,
                 const core::TestHooks& hooks) {
  const bool allow = hooks.auto_allow;
  print(fmt::format("{}\n→ {}\n", consent_text(request), allow ? "разрешено (ZAVC_AUTO_ALLOW=1)" : "отклонено"));
  return allow;
}

}  // namespace zavc::host
