// The session check's sound and call step: the host's computer sound on the
// viewer, a call with the voices both ways, the sound switch during the
// call, hanging up and a refused second call.
#include <fmt/format.h>

#include "zavc/calls/call_audio.hpp"
#include "selftest/checks.hpp"
#include "selftest/output.hpp"
#include "zavc/audio/tone.hpp"

namespace zavc::selftest {

using namespace std::chrono_literals;

namespace {

constexpr auto k_sub_timeout = 10s;
constexpr auto k_listen = 1500ms;
constexpr double k_factor = 50.0;

// The first report whose computer sound is `on`, or one that ended the call.
core::Task<Result<SoundState>> sound_switched(SelftestViewer& v, bool on) {
  for (;;) {
    auto s = co_await wait_sound_state(v.ch.sound, k_sub_timeout);
    if (!s) co_return fail(std::move(s.error()));
    if (s->pc == on || s->call != 2) co_return *s;
  }
}

}  // namespace

core::Task<Result<void>> check_sound(Context& cx, SelftestViewer& v) {
  const Instant start = std::chrono::steady_clock::now();
  auto& call = v.call;
  if (!call || !cx.audio || dynamic_cast<audio::TestAudio*>(call->provider.get()) == nullptr) {
    co_return fail("проверочные устройства звука не подключились");
  }
  const audio::TestAudio& tones = *cx.audio;
  drain(v.ch.sound);

  const std::size_t p0 = calls::recording_position(tones);
  session_calls::set_remote_sound(*call, true);
  {
    auto s = co_await wait_sound_state(v.ch.sound, k_sub_timeout);
    if (!s) co_return fail(std::move(s.error()));
    if (!s->pc || !s->excluded) {
      co_return fail(fmt::format("звук компьютера не включился: pc={} excluded={}", s->pc, s->excluded));
    }
  }
  co_await core::system_clock().sleep(k_listen);
  {
    const auto heard = calls::level_history(tones, false, p0);
    const std::size_t loud = loud_samples(heard);
    if (loud < k_loud_needed) co_return fail(fmt::format("звук компьютера почти не слышен: {} громких отсчётов", loud));
    if (heard.empty() || audio::detect_tone(heard) != 440.0) co_return fail("у клиента не тот тон");
  }

  cx.host->set_call_hook(yes_to_first(make_counter()));
  session_calls::set_call_joined(*call, true);
  for (;;) {
    auto s = co_await wait_sound_state(v.ch.sound, k_sub_timeout);
    if (!s) co_return fail(std::move(s.error()));
    if (s->call == 1) continue;
    if (s->call != 2) co_return fail(fmt::format("звонок не начался: {}", s->call));
    break;
  }

  const std::size_t p1 = calls::recording_position(tones);
  const std::size_t p2 = p1;
  co_await core::system_clock().sleep(k_listen);
  {
    const auto at_host = calls::level_history(tones, true, p1);
    const auto at_viewer = calls::level_history(tones, false, p2);
    // An empty recording is a host that heard nothing, not a pass.
    if (at_host.empty() || audio::detect_tone(at_host) != 880.0) co_return fail("на хосте не слышен голос клиента");
    if (!dominates(tone_power(at_host, 880.0), tone_power(at_host, 440.0), k_factor)) {
      co_return fail("на хост вернулся звук компьютера");
    }
    if (!dominates(tone_power(at_viewer, 660.0), tone_power(at_viewer, 1500.0), k_factor)) {
      co_return fail("у клиента не слышен голос хоста");
    }
  }

  // Reports already queued answer earlier changes: the answer to the switch
  // is the first one that shows it.
  drain(v.ch.sound);
  session_calls::set_remote_sound(*call, false);
  {
    auto s = co_await sound_switched(v, false);
    if (!s) co_return fail(std::move(s.error()));
    if (s->pc || s->call != 2) {
      co_return fail(fmt::format("выключили звук — звонок прервался: pc={} call={}", s->pc, s->call));
    }
  }
  drain(v.ch.sound);
  session_calls::set_remote_sound(*call, true);
  {
    auto s = co_await sound_switched(v, true);
    if (!s) co_return fail(std::move(s.error()));
    if (!s->pc || s->call != 2) {
      co_return fail(fmt::format("включили звук — звонок прервался: pc={} call={}", s->pc, s->call));
    }
  }

  session_calls::set_call_joined(*call, false);
  for (;;) {
    auto s = co_await wait_sound_state(v.ch.sound, k_sub_timeout);
    if (!s) co_return fail(std::move(s.error()));
    if (s->call == 2) continue;
    if (s->call != 0) co_return fail(fmt::format("звонок не завершился: {}", s->call));
    break;
  }

  session_calls::set_call_joined(*call, true);
  for (;;) {
    auto s = co_await wait_sound_state(v.ch.sound, k_sub_timeout);
    if (!s) co_return fail(std::move(s.error()));
    if (s->call == 0 || s->call == 1) continue;
    if (s->call != 3) co_return fail(fmt::format("отказ не дошёл: {}", s->call));
    break;
  }

  session_calls::set_remote_sound(*call, false);
  print_line(
      fmt::format("      звук: звук компьютера (тон 440 Гц) у клиента, звонок — голоса в обе стороны, звук "
                  "компьютера на хост не возвращается, «Звук» вкл/выкл не кладёт трубку, трубку положили, не "
                  "ответили — {} мс",
                  ms_since(start)));
  co_return Result<void>{};
}

}  // namespace zavc::selftest
