// The call check: a call session without a picture that asks nobody a
// second time, voices both ways, the host among the participants, showing
// the screen inside the call with the viewer's window size, the picture
// switch, protected display, control by request, a monitor change, stopping
// and restarting the showing, and the end of the call closing the session.
#include <fmt/format.h>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/roster.hpp"
#include "zavc/viewer/view_size.hpp"
#include "host/messages.hpp"
#include "host/operations.hpp"
#include "selftest/checks.hpp"
#include "selftest/output.hpp"
#include "zavc/audio/tone.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::selftest {

using namespace std::chrono_literals;

namespace {

// Limit for one share-state record. The waits that may skip several records run under
// k_step_timeout instead.
constexpr auto k_share_wait = 10s;
// Ten seconds in milliseconds. It is written back as a constant, not as a value read beforehand,
// so whatever stood there before the check ends up as 10000.
constexpr std::uint32_t k_refusal_memory_ms = 10000;

// Puts the control refusal memory back however the check ends.
struct RefusalMemoryGuard {
  // The setting is reached through a free function and not through the context, so it outlives
  // this check. The destructor covers the early failures between zeroing the cooldown and putting
  // it back.
  ~RefusalMemoryGuard() { host::control_request_cooldown_ms().store(k_refusal_memory_ms); }
};

// Takes the very next record whatever its status and leaves the judging to the caller, so an
// unexpected extra record is read as the reply to the next step. A timeout and a closed channel
// end in the same error.
core::Task<Result<wire::hm::ShareState>> wait_share_state(const Channel<wire::hm::ShareState>& ch) {
  auto got = co_await next_within(ch, k_share_wait);
  if (!got || !*got) co_return fail("хост не сообщил о показе");
  co_return **got;
}

// Returns the raw answer code. As control_by_request reads them, 0 means the host is asking its
// user, 1 means control was granted and 2 means it was refused.
core::Task<Result<std::uint8_t>> wait_control_answer(const Channel<std::uint8_t>& ch) {
  auto got = co_await next_within(ch, k_step_timeout);
  if (!got || !*got) co_return fail("хост не ответил на просьбу об управлении");
  co_return **got;
}

// Receives until a record meets the condition, by one deadline.
template <class T, class Pred>
core::Task<Result<T>> wait_until_by(const Channel<T>& ch, const Pred& pred, std::string timeout_text,
                                    std::string closed_text) {
  // Fixed once before the loop, so records that fail the condition do not prolong the wait: one
  // skipped after 2 s leaves the step limit less 2 s for the rest.
  const auto deadline = std::chrono::steady_clock::now() + k_step_timeout;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return fail(timeout_text);
    // Waits for the remaining time alone; the test above keeps that remainder positive.
    auto got = co_await core::with_timeout(core::system_clock(), deadline - now, ch->pop());
    if (!got) co_return fail(timeout_text);
    if (!*got) co_return fail(closed_text);
    // A record that fails the condition is dropped for good, so a later wait on the same channel
    // cannot find it again.
    if (pred(**got)) co_return std::move(**got);
  }
}

core::Task<Result<FrameNotice>> next_frame(SelftestViewer& v, std::string closed_text) {
  co_return co_await next_or(v.ch.frames, k_step_timeout, std::move(closed_text));
}

// Drops what waits after `settle`, then tells whether a frame came in `quiet`.
core::Task<bool> frame_after(SelftestViewer& v, core::Duration settle, core::Duration quiet) {
  // Frames captured before the change may still be on their way. The first sleep lets them arrive,
  // the drain removes them, and whatever comes after that was sent despite the change. With 400 ms
  // and 700 ms a quiet result costs 1.1 s.
  co_await core::system_clock().sleep(settle);
  drain(v.ch.frames);
  co_await core::system_clock().sleep(quiet);
  co_return v.ch.frames->try_pop().has_value();
}

// Judges both directions from a single stretch of recording, so the call must already be running
// when this starts.
core::Task<Result<void>> voices(Context& cx) {
  // Marked before the sleep, so sound recorded earlier in the run cannot pass for a voice in this
  // call.
  const std::size_t p = calls::recording_position(*cx.audio);
  co_await core::system_clock().sleep(1500ms);
  // The flag picks the side: true reads what the host heard, false what the viewer heard, both
  // from the same starting mark.
  const auto at_host = calls::level_history(*cx.audio, true, p);
  const auto at_viewer = calls::level_history(*cx.audio, false, p);
  // A host that heard nothing fails: an empty recording is no pass.
  if (!host_hears_client(at_host)) co_return fail("на хосте не слышен голос клиента");
  // The host's voice is told by its pitch: power at 660 Hz must dominate power at 1500 Hz, with 50
  // as the margin. The empty test comes first, so a missing recording fails without being
  // measured.
  if (at_viewer.empty() || !dominates(tone_power(at_viewer, 660.0), tone_power(at_viewer, 1500.0), 50.0)) {
    co_return fail("у клиента не слышен голос хоста");
  }
  co_return Result<void>{};
}

// Consumes exactly one answer. A wrong code fails with the caller's text, silence with the text of
// wait_control_answer, so calls must follow the order in which the host answers.
core::Task<Result<void>> expect_answer(SelftestViewer& v, std::uint8_t want, const char* text) {
  auto a = co_await wait_control_answer(v.ch.control);
  if (!a) co_return fail(std::move(a.error()));
  if (*a != want) co_return fail(text);
  co_return Result<void>{};
}

// Needs a showing in progress, because the input flags it checks belong to one. It returns with
// control still granted on purpose: showing() later proves that stopping the share takes that
// grant away.
core::Task<Result<void>> control_by_request(Context& cx, SelftestViewer& v) {
  auto asked = make_counter();
  // Shared with the hook, so the reply can be turned from no to yes later without installing a
  // second hook.
  auto answer = std::make_shared<std::atomic<bool>>(false);
  cx.host->set_control_hook(count_and_answer(asked, answer));
  v.link().send(wire::vm::RequestControl{});
  // One request that reaches the user gives two answers, first 0 for "asking" and then the
  // decision. Both must be taken here, or the leftover would be read as the answer to the next
  // request.
  ZAVC_CO_TRY(co_await expect_answer(v, 0, "хост не сообщил, что спрашивает"));
  ZAVC_CO_TRY(co_await expect_answer(v, 2, "отказ не дошёл"));
  v.link().send(wire::vm::RequestControl{});
  // Within the refusal memory the host answers 2 at once with no 0 before it. The counter staying
  // at 1 shows that the hook was not called again.
  ZAVC_CO_TRY(co_await expect_answer(v, 2, "сразу после отказа — снова «нет»"));
  if (asked->load() != 1) co_return fail("повторная просьба сразу после отказа спросила человека");

  // Zero ends the refusal memory, so the next request reaches the hook without waiting ten
  // seconds.
  host::control_request_cooldown_ms().store(0);
  answer->store(true);
  v.link().send(wire::vm::RequestControl{});
  ZAVC_CO_TRY(co_await expect_answer(v, 0, "вторая просьба не спросила человека"));
  ZAVC_CO_TRY(co_await expect_answer(v, 1, "разрешение не дошло"));
  {
    // The grant has to show in the host's information record as well as in the answer code. Older
    // records that still say "no input" are skipped.
    auto i = co_await wait_until_by(
        v.ch.info, [](const HostInfo& h) { return h.input; }, "сведения с управлением не пришли", "сеанс закрылся");
    if (!i) co_return fail(std::move(i.error()));
  }
  v.running.input_enabled->store(true);
  host::take_control_back(*cx.host, host::Which::all());
  {
    // The viewer must be told that control is gone; records from the time of the grant may still
    // be queued and are passed over.
    auto i = co_await wait_until_by(
        v.ch.info, [](const HostInfo& h) { return !h.input; }, "сведения без управления не пришли", "сеанс закрылся");
    if (!i) co_return fail(std::move(i.error()));
  }
  // The host's own view is checked too: after taking control back, no session may keep either the
  // right or the ability to send input.
  for (const auto& s : host::session_infos(*cx.host)) {
    if (s.control_enabled || s.input_possible) co_return fail("управление не забрано или показ прекратился");
  }
  // A request after "take back" must go through the user again, which shows that the earlier grant
  // was dropped and is not reused.
  v.link().send(wire::vm::RequestControl{});
  ZAVC_CO_TRY(co_await expect_answer(v, 0, "после «Забрать» просьба не спросила человека"));
  ZAVC_CO_TRY(co_await expect_answer(v, 1, "повторное разрешение не дошло"));
  // Four requests were sent but three reach the hook: the refused first one, the one after the
  // cooldown was zeroed, and the one after control was taken back. The second was answered from
  // the refusal memory.
  if (asked->load() != 3) co_return fail(fmt::format("человека спросили не 3 раза: {}", asked->load()));
  {
    auto i = co_await wait_until_by(
        v.ch.info, [](const HostInfo& h) { return h.input; }, "сведения с повторным управлением не пришли",
        "сеанс закрылся");
    if (!i) co_return fail(std::move(i.error()));
  }
  // Restored here so the rest of the showing runs with the normal memory; the guard in
  // check_call_share repeats the store on the way out.
  host::control_request_cooldown_ms().store(k_refusal_memory_ms);
  print_line(
      "      управление по просьбе 0.21: отказ, повтор без вопроса, разрешение — ввод доходит; 0.22.2: «Забрать "
      "управление» — показ идёт, ввода нет, просьба снова спрашивает");
  co_return Result<void>{};
}

// Collects the ids set_share_source needs to address sessions. It is a snapshot: a session opened
// later is not in the list.
std::vector<std::uint64_t> session_keys(const host::HostSessions& host) {
  std::vector<std::uint64_t> keys;
  for (const auto& s : host::session_infos(host)) keys.push_back(s.session_id);
  return keys;
}

// Walks one live session through its states in a fixed order, each block leaving the state the
// next one starts from. The session must begin with no showing and with its initial share record
// already consumed. `first` receives the full-size frame for the closing report line.
core::Task<Result<void>> showing(Context& cx, SelftestViewer& v, FrameNotice& first) {
  auto showing_now = [](const wire::hm::ShareState& st) { return st.status == wire::ShareStatus::Showing; };
  host::start_share(*cx.host, host::Which::all());
  {
    auto s = co_await wait_share_state(v.ch.share);
    if (!s) co_return fail(std::move(s.error()));
    // The next record must already say Showing; an intermediate state here counts as a failure.
    if (s->status != wire::ShareStatus::Showing) co_return fail(fmt::format("показ не начался: {}", int(s->status)));
    auto f = co_await next_frame(v, "кадры не пошли");
    if (!f) co_return fail(std::move(f.error()));
    first = *f;
  }
  {
    viewer::ViewSizeState size;
    // A window of 320×200 given to a 16:9 picture yields 320×180, since 320 × 9 / 16 = 180 fits
    // within 200. The exact match below therefore presumes a 16:9 source.
    viewer::set_view_size(size, v.link().caps(), 320, 200, [&](wire::ViewerMsg m) { v.link().send(std::move(m)); });
    // Frames of the old size may still be queued, so they are skipped until one of the new size
    // comes.
    auto f = co_await wait_until_by(
        v.ch.frames, [](const FrameNotice& n) { return n.width == 320 && n.height == 180; },
        "кадр не уменьшился под окно клиента", "кадры прекратились");
    if (!f) co_return fail(std::move(f.error()));
  }
  v.link().send(wire::vm::PictureShown{false});
  {
    auto s = co_await wait_share_state(v.ch.share);
    if (!s) co_return fail(std::move(s.error()));
    // PictureOff is a state of its own, distinct from Paused and NoShare: the viewer switched the
    // picture off while the host goes on sharing.
    if (s->status != wire::ShareStatus::PictureOff) {
      co_return fail(fmt::format("картинка не выключилась: {}", int(s->status)));
    }
    // The reported state alone is not enough, so the stream itself must fall silent too.
    if (co_await frame_after(v, 400ms, 700ms)) co_return fail("кадры идут, хотя картинку выключили");
  }
  v.link().send(wire::vm::PictureShown{true});
  {
    auto s = co_await wait_share_state(v.ch.share);
    if (!s) co_return fail(std::move(s.error()));
    if (s->status != wire::ShareStatus::Showing)
      co_return fail(fmt::format("картинка не включилась: {}", int(s->status)));
    // No drain is needed before this wait, because frame_after has just found the queue empty.
    auto f = co_await next_frame(v, "кадры не вернулись");
    if (!f) co_return fail(std::move(f.error()));
  }
  // This viewer cannot keep its window out of screenshots: the host
  // withholds the picture and says why.
  host::set_secure_display(*cx.host, true);
  {
    // Paused alone could have another cause, so the record counts when the viewer's
    // protected-display flag is up as well.
    auto flag = v.ch.protected_display;
    auto withheld = [flag](const wire::hm::ShareState& st) {
      return st.status == wire::ShareStatus::Paused && flag->load();
    };
    auto s = co_await wait_until_by(v.ch.share, withheld, "защищённый показ не сообщён", "сеанс закрылся");
    if (!s) co_return fail(std::move(s.error()));
    // The caption carries the reason shown to the viewer and must equal the host's own note
    // exactly.
    if (s->caption != host::k_secure_note) co_return fail("нет пояснения о защищённом показе: «" + s->caption + "»");
    if (co_await frame_after(v, 400ms, 700ms)) {
      co_return fail("защищённый показ: кадры идут клиенту, который не умеет закрыть окно");
    }
    for (const auto& i : host::session_infos(*cx.host)) {
      if (!i.secure_not_viewable) co_return fail("хост не знает, что картинка этому клиенту не идёт");
    }
  }
  host::set_secure_display(*cx.host, false);
  {
    // The mirror of the condition above: the picture is back and the flag is down, so a Showing
    // record with the flag still raised does not count.
    auto flag = v.ch.protected_display;
    auto shown = [flag](const wire::hm::ShareState& st) {
      return st.status == wire::ShareStatus::Showing && !flag->load();
    };
    auto s = co_await wait_until_by(v.ch.share, shown, "конец защищённого показа не сообщён", "сеанс закрылся");
    if (!s) co_return fail(std::move(s.error()));
    auto f = co_await next_frame(v, "после защищённого показа кадры не вернулись");
    if (!f) co_return fail(std::move(f.error()));
  }
  // Runs while the picture is live and before the source changes, so that the later stop has a
  // grant to take away.
  ZAVC_CO_TRY(co_await control_by_request(cx, v));

  // Read once and used for both source changes; the call keeps its session open when the showing
  // stops, so the ids stay usable.
  const auto keys = session_keys(*cx.host);
  std::uint8_t monitor = 0;
  // The second monitor is used when there is one. With a single monitor, or when the list cannot
  // be read, the index stays 0 and the step sets the same screen again.
  if (auto choices = macos::monitor_choices(); choices && choices->size() > 1) monitor = 1;
  host::set_share_source(*cx.host, keys, host::ShareSource{host::ShareSource::Screen{monitor}});
  host::start_share(*cx.host, host::Which::all());
  {
    // Skips states reported in between, unlike the strict single reads at the start of this
    // function.
    auto s = co_await wait_until_by(v.ch.share, showing_now, "смена экрана не сообщена", "сеанс закрылся");
    if (!s) co_return fail(std::move(s.error()));
    // A monitor has no caption, so leftover text would mean that a window is still the source.
    if (!s->caption.empty()) co_return fail("после смены на монитор осталось окно «" + s->caption + "»");
    for (const auto& i : host::session_infos(*cx.host)) {
      if (i.monitor != monitor || i.window_id != 0) co_return fail("показывается не выбранный монитор");
    }
    // Frames of the previous source may be queued; without the drain one of them would pass as
    // proof that the new source delivers.
    drain(v.ch.frames);
    auto f = co_await next_frame(v, "после смены экрана кадры не пошли");
    if (!f) co_return fail(std::move(f.error()));
  }
  host::stop_share(*cx.host, host::Which::all());
  {
    auto s = co_await wait_until_by(
        v.ch.share,
        [](const wire::hm::ShareState& st) {
          // Paused is accepted by the wait and rejected just below, so a wrong pause fails at once
          // with its own text and not as a timeout.
          return st.status == wire::ShareStatus::NoShare || st.status == wire::ShareStatus::Paused;
        },
        "конец демонстрации не сообщён", "сеанс закрылся");
    if (!s) co_return fail(std::move(s.error()));
    if (s->status == wire::ShareStatus::Paused) co_return fail("демонстрация не прекратилась, а встала на паузу");
    if (co_await frame_after(v, 400ms, 700ms)) co_return fail("кадры идут после «Прекратить демонстрацию»");
    // control_by_request left control granted; stopping the share must have withdrawn it.
    for (const auto& i : host::session_infos(*cx.host)) {
      if (i.control_enabled) co_return fail("управление по просьбе не забрано");
    }
  }
  // The source is chosen while nothing is shown, so the restart begins on monitor 0 whichever one
  // was used before.
  host::set_share_source(*cx.host, keys, host::ShareSource{host::ShareSource::Screen{0}});
  host::start_share(*cx.host, host::Which::all());
  {
    auto s = co_await wait_until_by(v.ch.share, showing_now, "демонстрация не началась снова", "сеанс закрылся");
    if (!s) co_return fail(std::move(s.error()));
    auto f = co_await next_frame(v, "кадры не пошли снова");
    if (!f) co_return fail(std::move(f.error()));
    // Records queued since the control step may still say input is on, so the queue is emptied and
    // the last one judged. No queued record means nothing has been reported, and the check passes.
    std::optional<HostInfo> newest;
    while (auto i = v.ch.info->try_pop()) newest = std::move(*i);
    if (newest && newest->input) co_return fail("после нового начала управление вернулось без просьбы");
  }
  // Leaves the session without a showing before the caller ends the call.
  host::stop_share(*cx.host, host::Which::all());
  co_return Result<void>{};
}

}  // namespace

// Expects a freshly opened call session whose first records nobody has read yet. `call_questions`
// is counted by a hook set outside and must still be zero once the call is joined.
core::Task<Result<void>> check_call_share(Context& cx, SelftestViewer& v, Counter call_questions, Instant start) {
  // Declared first, so that each return below runs its destructor.
  RefusalMemoryGuard restore;
  auto first_info = co_await next_or(v.ch.info, k_step_timeout, "хост не прислал сведения");
  if (!first_info) co_return fail(std::move(first_info.error()));
  // A call starts with sound but without input; both version flags must be set, since later steps
  // use features tied to them.
  if (first_info->input || !first_info->audio || !first_info->v18 || !first_info->v21) {
    co_return fail("сведения звонка не те: " + debug_form(*first_info));
  }
  // Gives a wrongly started picture time to arrive; testing at once would prove little.
  co_await core::system_clock().sleep(800ms);
  if (v.ch.frames->try_pop()) co_return fail("в звонке пришла картинка, хотя показ не начинали");
  {
    // This also consumes the initial share record. Left in the channel, it would be taken by
    // showing() as the reply to its first start.
    auto s = co_await wait_share_state(v.ch.share);
    if (!s) co_return fail(std::move(s.error()));
    if (s->status != wire::ShareStatus::NoShare) {
      co_return fail(fmt::format("в начале звонка показ не «не начат»: {}", int(s->status)));
    }
  }
  session_calls::set_call_joined(*v.call, true);
  // Codes below 2 are steps on the way and are skipped, 2 means the call is up, anything higher is
  // a failure. The limit applies to each record, not to the whole loop.
  for (;;) {
    auto s = co_await wait_sound_state(v.ch.sound, k_step_timeout);
    if (!s) co_return fail(std::move(s.error()));
    if (s->call == 2) break;
    if (s->call > 2) co_return fail(fmt::format("звонок не начался: {}", s->call));
  }
  if (call_questions->load() != 0) co_return fail("звонок спросил человека второй раз");
  ZAVC_CO_TRY(co_await voices(cx));
  {
    // The roster record serves as the signal that participants have arrived; the list itself is
    // then read from the viewer's hub.
    auto r = co_await next_or(v.ch.roster, k_step_timeout, "участники не пришли");
    if (!r) co_return fail(std::move(r.error()));
    // Participants carry their id as formatted text, so the host's number is formatted the same
    // way before comparing.
    const std::string host_text = sign::device_id::fmt(cx.host_id);
    const auto people = calls::collect_participants(*cx.hubs.viewer);
    bool found = false;
    // Gathered for the error text alone.
    std::string list;
    for (const auto& p : people) {
      if (p.id == host_text) found = true;
      list += fmt::format("{}CallParticipant {{ id: \"{}\", name: \"{}\" }}", list.empty() ? "" : ", ", p.id, p.name);
    }
    if (!found) co_return fail("в участниках нет хоста: [" + list + "]");
  }
  FrameNotice first;
  ZAVC_CO_TRY(co_await showing(cx, v, first));

  // Leaving the call is the sole trigger here: nothing asks the session to close, so the close
  // seen below must follow from it.
  session_calls::set_call_joined(*v.call, false);
  auto closed = co_await next_within(v.ch.closed, k_step_timeout);
  if (!closed) co_return fail("сеанс звонка не закрылся после конца звонка");
  // A close without a text becomes an empty string, which then fails the search for the call
  // wording.
  const std::string text = closed->value_or("");
  if (text.find("Звонок") == std::string::npos) co_return fail("сеанс закрылся не как конец звонка: «" + text + "»");
  print_line(fmt::format(
      "      звонок 0.18: без экрана, сразу (без второго вопроса), голоса в обе стороны, участники; показ с хоста "
      "{}×{}, "
      "под окно клиента 320×180, выключение картинки, одно окно 320×200 с рамкой, закрыли окно — пауза; 0.26: "
      "защищённый показ; 0.22: смена монитора на лету, «Прекратить демонстрацию» — картинки нет и управление забрано, "
      "начали снова; конец звонка закрыл сеанс — {} мс",
      first.width, first.height, ms_since(start)));
  co_return Result<void>{};
}

}  // namespace zavc::selftest
