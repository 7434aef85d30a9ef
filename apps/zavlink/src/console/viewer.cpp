#include "console/viewer.hpp"

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "console/texts.hpp"
#include "files/p2p_link.hpp"
#include "files/viewer_items.hpp"
#include "files/viewer_send.hpp"
#include "viewer/session.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::console {

namespace {

// The session's sender, filled in once the session exists; item reports
// arrive long after that.
struct LinkSlot {
  std::mutex mutex;
  viewer::PeerLink link;
  void push(wire::ViewerMsg msg) {
    std::lock_guard lock(mutex);
    if (link) link.push(std::move(msg));
  }
};

viewer::ItemAcceptor save_items(core::Executor ex, std::shared_ptr<LinkSlot> slot) {
  return [ex, slot](p2p::Connection conn) {
    auto report = [slot](wire::ViewerMsg m) { slot->push(std::move(m)); };
    auto ignore = [](viewer::ItemEvent) {};
    core::spawn(ex, viewer::accept_item_streams(files::quic_item_link(std::move(conn)), report, ignore,
                                                macos::downloads_dir()));
  };
}

// The host's answers the test send waits for.
viewer::EventSink host_answers(std::shared_ptr<core::MpscQueue<wire::HostMsg>> answers) {
  return [answers](viewer::ViewerEvent e) {
    if (auto* a = std::get_if<wire::hm::OfferAnswer>(&e)) {
      answers->push(wire::HostMsg{*a});
    } else if (auto* r = std::get_if<wire::hm::ItemsResult>(&e)) {
      answers->push(wire::HostMsg{*r});
    }
  };
}

}  // namespace

Result<void> wait_for_frames(viewer::FrameTally& tally, const std::atomic<bool>& live, std::size_t target,
                             core::Clock& clock, const std::function<void()>& nap) {
  auto mark = clock.now();
  std::uint64_t seen = 0;
  for (;;) {
    const std::uint64_t frames = tally.frames.load(std::memory_order_acquire);
    if (frames >= target) return {};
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

Result<void> run_viewer(core::Executor ex, viewer::ViewerSession session, ViewerOptions options, Printer out) {
  core::Clock& clock = options.clock ? *options.clock : core::system_clock();
  std::function<void()> nap = options.nap ? options.nap : [] { std::this_thread::sleep_for(k_frame_poll); };

  auto tally = std::make_shared<viewer::FrameTally>();
  auto slot = std::make_shared<LinkSlot>();
  auto answers = std::make_shared<core::MpscQueue<wire::HostMsg>>();
  const char* send_path = std::getenv("ZAVC_TEST_SEND");

  viewer::SessionSetup setup;
  setup.frames = viewer::tally_sink(tally);
  if (send_path) setup.events = host_answers(answers);
  setup.items = save_items(ex, slot);
  setup.input_enabled = options.control_allowed;
  setup.clock = options.clock;
  viewer::RunningSession running = viewer::start_session(ex, std::move(session), std::move(setup));
  {
    std::lock_guard lock(slot->mutex);
    slot->link = running.link;
  }

  if (send_path) {
    auto send = [link = running.link](wire::ViewerMsg m) { link.send(std::move(m)); };
    core::spawn(ex, viewer::send_files(files::quic_item_link(running.conn), send, answers, send_path));
  }

  auto [input, input_rx] = viewer::MsgQueue::make();
  core::spawn(ex, viewer::forward_messages(std::move(input_rx), running.link));
  if (options.time_limit) core::spawn(ex, viewer::stop_after(clock, *options.time_limit, running.live));

  const std::size_t target = frame_target(std::getenv("ZAVC_FRAMES"));
  Result<void> outcome = wait_for_frames(*tally, *running.live, target, clock, nap);
  if (outcome) {
    input.push(wire::vm::ReleaseKeys{});
    if (auto picture = tally->newest()) {
      out(fmt::format("получено кадров: {}, последний {}×{}\n", tally->frames.load(), picture->width,
                      picture->height));
    }
  }

  viewer::disconnect(running);
  std::this_thread::sleep_for(k_end_pause);
  {
    std::lock_guard lock(slot->mutex);
    slot->link = {};
  }
  if (!send_path) answers->close();
  return outcome;
}

}  // namespace zavc::console
