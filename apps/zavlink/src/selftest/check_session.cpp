#include "selftest/checks.hpp"

#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "zavc/files/p2p_link.hpp"
#include "zavc/files/send.hpp"
#include "host/operations.hpp"
#include "host/owner_activity.hpp"
#include "selftest/output.hpp"
#include "selftest/private_dir.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::selftest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t k_h264_needed = 3;
constexpr std::size_t k_file_size = 700000;
constexpr std::uint32_t k_file_number = 42;
constexpr auto k_file_wait = 30s;
constexpr std::string_view k_chat_to_host = "Привет из самопроверки";
constexpr std::string_view k_chat_answer = "Ответ хоста";
constexpr auto k_owner_wait = 5s;

core::Task<void> sleep(core::Duration d) { co_await core::system_clock().sleep(d); }

core::Task<Result<void>> video(SelftestViewer& v) {
  const Instant start = std::chrono::steady_clock::now();
  const auto deadline = start + k_step_timeout;
  std::size_t jpeg = 0, h264 = 0;
  while (h264 < k_h264_needed) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return fail(fmt::format("кадры H.264 не пришли (JPEG: {})", jpeg));
    auto got = co_await core::with_timeout(core::system_clock(), deadline - now, v.ch.frames->pop());
    if (!got) co_return fail(fmt::format("кадры H.264 не пришли (JPEG: {})", jpeg));
    if (!*got) co_return fail("кадры прекратились");
    if ((*got)->h264) {
      ++h264;
    } else {
      ++jpeg;
    }
  }
  print_line(fmt::format("      видео: H.264 через {} мс (до этого JPEG: {}), кадров H.264 распаковано: {}",
                         ms_since(start), jpeg, h264));
  co_return Result<void>{};
}

bool accepted_size(const FrameNotice& f, std::uint32_t w, std::uint32_t h) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {w, h}, {w / 2, h / 2}, {w & ~1u, h & ~1u}, {(w / 2) & ~1u, (h / 2) & ~1u}};
  for (auto [sw, sh] : sizes) {
    if (f.width == sw && f.height == sh) return true;
  }
  return false;
}

core::Task<Result<bool>> switch_monitor(SelftestViewer& v, const HostInfo& info) {
  if (info.monitors.size() < 2) co_return false;
  v.link().send(wire::vm::SetQuality{0});
  v.link().send(wire::vm::SelectMonitor{1});
  auto next = co_await next_or(v.ch.info, k_step_timeout, "нет сведений после смены монитора");
  if (!next) co_return fail(std::move(next.error()));
  if (next->current != 1) co_return fail("монитор не переключился: " + debug_form(*next));
  const auto& m = info.monitors[1];
  const auto deadline = std::chrono::steady_clock::now() + k_step_timeout;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return fail("deadline has elapsed");
    auto got = co_await core::with_timeout(core::system_clock(), deadline - now, v.ch.frames->pop());
    if (!got) co_return fail("deadline has elapsed");
    if (!*got) co_return fail("кадры прекратились");
    if (accepted_size(**got, m.width, m.height)) co_return true;
  }
}

core::Task<Result<void>> chat(Context& cx, SelftestViewer& v) {
  v.link().send(wire::vm::Chat{std::string(k_chat_to_host)});
  for (;;) {
    auto e = co_await next_or(cx.host_events, k_step_timeout, "нет событий хоста");
    if (!e) co_return fail(std::move(e.error()));
    auto* received = std::get_if<host::event::ChatReceived>(&*e);
    if (!received) continue;
    if (received->text != k_chat_to_host) co_return fail(fmt::format("чат: хост получил «{}»", received->text));
    break;
  }
  if (host::send_chat_to_all(*cx.host, std::string(k_chat_answer)) != 1) {
    co_return fail("у хоста нет сессии для ответа");
  }
  auto answer = co_await next_or(v.ch.chat, k_step_timeout, "ответ не пришёл");
  if (!answer) co_return fail(std::move(answer.error()));
  if (*answer != k_chat_answer) co_return fail(fmt::format("чат: клиент получил «{}»", *answer));
  co_return Result<void>{};
}

core::Task<Result<void>> file_to_host(Context& cx, SelftestViewer& v) {
  const auto bytes = test_bytes(k_file_size);
  const fs::path path = cx.dir / fmt::format("zavc-selftest-{}.bin", ::getpid());
  ZAVC_CO_TRY(write_private_file(path, bytes));
  auto ignore = [](files::FileSendEvent) {};
  v.running.tasks->spawn(cx.ex, files::send_file(files::quic_item_link(v.running.conn), path, k_file_number, ignore));
  std::optional<FileResult> result;
  const auto deadline = std::chrono::steady_clock::now() + k_file_wait;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return fail("deadline has elapsed");
    auto got = co_await core::with_timeout(core::system_clock(), deadline - now, v.ch.files->pop());
    if (!got) co_return fail("deadline has elapsed");
    if (!*got) co_return fail("нет итога файла");
    if ((*got)->id == k_file_number) {
      result = std::move(**got);
      break;
    }
  }
  std::error_code ec;
  fs::remove(path, ec);
  if (!result->ok) co_return fail(fmt::format("файл не принят: {}", result->text));
  const fs::path received = macos::downloads_dir() / result->text;
  auto read = core::read_file(received, k_file_size + 1);
  fs::remove(received, ec);
  if (!read || read->size() != bytes.size() ||
      !std::equal(bytes.begin(), bytes.end(), read->begin(),
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    co_return fail("принятый файл отличается от отправленного");
  }
  co_return Result<void>{};
}

core::Task<Result<void>> owner_mouse(Context& cx, SelftestViewer& v) {
  auto& activity = *cx.desk.activity;
  for (int i = 0; i < 5; ++i) {
    activity.owner_moved();
    co_await sleep(100ms);
  }
  const auto start = std::chrono::steady_clock::now();
  auto held = co_await next_within(v.ch.owner_mouse, k_owner_wait);
  if (!held) co_return fail("клиент не узнал, что владелец взял мышь");
  if (!*held) co_return fail("сеанс закрылся");
  if (!**held) co_return fail("ожидалось «владелец взял мышь»");
  auto released = co_await next_within(v.ch.owner_mouse, k_owner_wait);
  if (!released) co_return fail("управление не вернулось");
  if (!*released) co_return fail("сеанс закрылся");
  if (**released) co_return fail("ожидалось «владелец отпустил мышь»");
  const auto waited = std::chrono::steady_clock::now() - start;
  if (control_back_too_early(waited)) {
    co_return fail(fmt::format("управление вернулось раньше времени: {} мс", whole_ms(start, start + waited)));
  }
  print_line(
      fmt::format("      владелец за мышью: ввод на паузе, клиент об этом узнал; управление вернулось через {} с",
                  seconds_one_decimal(waited)));
  co_return Result<void>{};
}

}  // namespace

core::Task<double> measure_frame_rate(const viewer::PeerLink& link, const Channel<FrameNotice>& frames,
                                      std::uint8_t preset) {
  link.send(wire::vm::SetQuality{preset});
  co_await sleep(600ms);
  drain(frames);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + 1200ms;
  std::size_t count = 0;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto got = co_await core::with_timeout(core::system_clock(), deadline - now, frames->pop());
    if (!got || !*got) break;
    ++count;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  co_return secs > 0 ? static_cast<double>(count) / secs : 0.0;
}

core::Task<Result<SoundState>> wait_sound_state(const Channel<SoundState>& ch, core::Duration limit) {
  auto got = co_await next_within(ch, limit);
  if (!got || !*got) co_return fail("хост не сообщил о звуке");
  co_return **got;
}

core::Task<Result<void>> check_session(Context& cx, proto::SessionGrant grant) {
  auto session = co_await viewer::connect(cx.viewer_node->endpoint, grant);
  if (!session) co_return fail(std::move(session.error()));
  OwnerOptions options;
  options.ack = !cx.hooks.no_ack;
  options.call_audio = true;
  options.call_hub = cx.hubs.viewer;
  options.receive_items = true;
  auto v = SelftestViewer::start(cx.ex, std::move(*session), std::move(options));

  auto first = co_await next_or(v->ch.info, k_step_timeout, "хост не прислал сведения");
  if (!first) co_return fail(std::move(first.error()));
  const HostInfo info = *first;
  if (!info.input || !info.clipboard) {
    co_return fail("права в сведениях хоста не совпали с ответом: " + debug_form(info));
  }
  ZAVC_CO_TRY(co_await video(*v));
  auto switched = co_await switch_monitor(*v, info);
  if (!switched) co_return fail(std::move(switched.error()));

  const double fps0 = co_await measure_frame_rate(v->link(), v->ch.frames, 0);
  const double fps2 = co_await measure_frame_rate(v->link(), v->ch.frames, 2);
  print_line(fmt::format(
      "      частота кадров: «Экономно» {:.0f}/с, «Макс» {:.0f}/с (экран неподвижен — не сравниваем)", fps0, fps2));
  v->link().send(wire::vm::SetQuality{1});

  if (!info.chat || !info.files) co_return fail("хост не сообщил о чате и файлах: " + debug_form(info));
  if (!info.text) co_return fail("хост не сообщил о вводе текстом (0.15): " + debug_form(info));

  ZAVC_CO_TRY(co_await chat(cx, *v));
  ZAVC_CO_TRY(co_await file_to_host(cx, *v));
  ZAVC_CO_TRY(co_await check_folders(cx, *v));
  if (!info.audio) co_return fail("хост не сообщил о звуке");
  ZAVC_CO_TRY(co_await check_sound(cx, *v));
  ZAVC_CO_TRY(co_await owner_mouse(cx, *v));

  print_line(
      fmt::format("      сеанс: мониторов {}, права «управление», «буфер обмена», «файлы»{}; чат в обе стороны, "
                  "файл 700 КБ на хост — дошёл без искажений",
                  info.monitors.size(), *switched ? ", переключение монитора и качества — работает" : ""));
  v->close();
  co_return Result<void>{};
}

}  // namespace zavc::selftest
