#include "console/viewer.hpp"

#include <thread>

#include <fmt/format.h>

#include "console/texts.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/files/p2p_link.hpp"
#include "zavc/files/viewer_items.hpp"
#include "zavc/files/viewer_send.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/viewer/session.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::console {

namespace {

constexpr std::string_view k_log = "zavlink_poc::console";

viewer::ItemAcceptor save_items(std::shared_ptr<viewer::LinkSlot> slot) {
  return [slot](p2p::Connection conn) {
    auto report = [slot](wire::ViewerMsg m) { slot->push(std::move(m)); };
    auto ignore = [](viewer::ItemEvent) {};
    return viewer::accept_item_streams(files::quic_item_link(std::move(conn)), report, ignore, macos::downloads_dir());
  };
}

// The host's answers the test send waits for (none: no test send), and the
// host's notes on why there is no picture, printed once each.
viewer::EventSink host_events(std::shared_ptr<core::MpscQueue<wire::HostMsg>> answers, Printer out) {
  auto last_note = std::make_shared<std::string>();
  return [answers, out, last_note](viewer::ViewerEvent e) {
    if (auto* s = std::get_if<wire::hm::ShareState>(&e)) {
      // Events come from the one host-message task, in order.
      std::string note = share_note(*s);
      if (!note.empty() && note != *last_note) out(fmt::format("  Хост: {}\n", note));
      *last_note = std::move(note);
      return;
    }
    if (!answers) return;
    if (auto* a = std::get_if<wire::hm::OfferAnswer>(&e)) {
      answers->push(wire::HostMsg{*a});
    } else if (auto* r = std::get_if<wire::hm::ItemsResult>(&e)) {
      answers->push(wire::HostMsg{*r});
    }
  };
}

// The pictures the console has in hand: the number of the newest stored one.
// The tally's counter moves before its picture is stored, so a wait that
// ended on the counter could still find the last picture missing.
std::uint64_t stored_pictures(viewer::FrameTally& tally) {
  auto picture = tally.newest();
  return picture ? picture->number : 0;
}

}  // namespace

Result<void> wait_for_frames(viewer::FrameTally& tally, const std::atomic<bool>& live, std::size_t target,
                             core::Clock& clock, const std::function<void()>& nap,
                             const std::function<bool()>& stopped) {
  auto mark = clock.now();
  std::uint64_t seen = 0;
  for (;;) {
    const std::uint64_t frames = stored_pictures(tally);
    if (frames >= target) return {};
    if (stopped && stopped()) return {};
    if (!live.load(std::memory_order_acquire)) return fail(Error("сессия закрылась"));
    const auto now = clock.now();
    if (frames != seen) {
      mark = now;
      seen = frames;
    }
    const auto quiet = now > mark ? now - mark : core::Duration::zero();
    if (std::chrono::duration_cast<std::chrono::seconds>(quiet) >= k_frames_silence) {
      return fail(Error("кадры не пришли"));
    }
    nap();
  }
}

std::string close_text(const std::optional<p2p::CloseReason>& reason) {
  if (!reason) return "сессия закрылась";
  if (p2p::link_lost(*reason)) return "связь с компьютером потеряна";
  if (reason->kind == p2p::CloseKind::Application) return "хост завершил сессию";
  return "сессия закрылась";
}

std::string share_note(const wire::hm::ShareState& state) {
  if (state.status == wire::ShareStatus::PictureOff) return {};
  return text::sanitize_for_terminal(state.caption);
}

Result<void> run_viewer(core::Executor ex, viewer::ViewerSession session, ViewerOptions options, Printer out) {
  core::Clock& clock = options.clock ? *options.clock : core::system_clock();
  std::function<void()> nap = options.nap ? options.nap : [] { std::this_thread::sleep_for(k_frame_poll); };

  auto tally = std::make_shared<viewer::FrameTally>();
  auto slot = std::make_shared<viewer::LinkSlot>();
  auto answers = std::make_shared<core::MpscQueue<wire::HostMsg>>();
  const auto& send_path = options.send_file;

  viewer::SessionSetup setup;
  setup.frames = viewer::tally_sink(tally);
  setup.events = host_events(send_path ? answers : nullptr, out);
  setup.items = save_items(slot);
  setup.input_enabled = options.control_allowed;
  setup.ack = options.ack;
  setup.clock = options.clock;
  viewer::RunningSession running = viewer::start_session(ex, std::move(session), std::move(setup));
  slot->set(running.link);

  if (send_path) {
    auto send = [link = running.link](wire::ViewerMsg m) { link.send(std::move(m)); };
    viewer::SendFilesSetup files_setup;
    files_setup.click_file = options.click_file;
    running.tasks->spawn(
        ex, viewer::send_files(files::quic_item_link(running.conn), send, answers, *send_path, std::move(files_setup)));
  }

  auto [input, input_rx] = viewer::MsgQueue::make();
  running.tasks->spawn(ex, viewer::forward_messages(std::move(input_rx), running.link));
  if (options.time_limit) running.tasks->spawn(ex, viewer::stop_after(clock, *options.time_limit, running.live));

  const std::size_t target = options.frame_target;
  Result<void> outcome = wait_for_frames(*tally, *running.live, target, clock, nap, options.stopped);
  const bool stopped = options.stopped && options.stopped();
  if (!outcome && !running.live->load()) outcome = fail(Error(close_text(running.conn.close_reason())));
  if (outcome && !stopped) {
    input.push(wire::vm::ReleaseKeys{});
    if (auto picture = tally->newest()) {
      out(fmt::format("получено кадров: {}, последний {}×{}\n", picture->number, picture->width, picture->height));
    }
  }

  if (!viewer::end_session_blocking(running, k_end_wait)) ZLOG_WARN(k_log, "задачи сеанса не закончились");
  slot->set({});
  if (!send_path) answers->close();
  return outcome;
}

}  // namespace zavc::console
