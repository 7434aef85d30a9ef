#include "viewer/session.hpp"

#include <vector>

#include "viewer/frame_loop.hpp"
#include "viewer/host_messages.hpp"

namespace zavc::viewer {

namespace {

core::Task<void> close_later(p2p::Connection conn, core::Clock* clock) {
  co_await clock->sleep(k_bye_delay);
  conn.close(k_close_bye_code, k_close_bye_reason);
}

}  // namespace

RunningSession start_session(core::Executor ex, ViewerSession session, SessionSetup setup) {
  auto [tx, rx] = MsgQueue::make();
  RunningSession s;
  s.conn = session.conn;
  s.link = PeerLink(std::move(tx), std::make_shared<HostCaps>());
  s.counters = std::make_shared<RecvCounters>();
  s.live = make_flag(true);
  s.input_enabled = make_flag(setup.input_enabled);
  s.call = std::make_shared<ViewerCallState>(std::move(setup.media));
  s.ex = ex;
  s.clock = setup.clock ? setup.clock : &core::system_clock();

  core::spawn(ex, datagram_loop(s.conn, s.call));

  FrameLoopSetup frames;
  frames.conn = s.conn;
  frames.link = s.link;
  frames.counters = s.counters;
  frames.sink = std::move(setup.frames);
  frames.items = std::move(setup.items);
  frames.ack = setup.ack.value_or(ack_from_env());
  frames.clock = s.clock;
  core::spawn(ex, frame_loop(std::move(frames)));

  HostMessageSetup messages;
  messages.conn = s.conn;
  messages.recv = std::make_unique<p2p::RecvStream>(std::move(session.recv));
  messages.link = s.link;
  messages.call = s.call;
  messages.sink = setup.events;
  core::spawn(ex, host_message_loop(std::move(messages)));

  core::spawn(ex,
              send_loop(std::move(rx), s.input_enabled, std::make_unique<p2p::SendStream>(std::move(session.send))));
  core::spawn(ex, close_notice(s.conn, s.live, std::move(setup.events)));
  return s;
}

void disconnect(const RunningSession& session) {
  if (session.call) session.call->session_ended();
  session.live->store(false, std::memory_order_release);
  session.link.send(wire::vm::ReleaseKeys{});
  core::spawn(session.ex, close_later(session.conn, session.clock ? session.clock : &core::system_clock()));
}

core::Task<void> forward_messages(MsgQueue::Receiver input, PeerLink link) {
  std::vector<wire::ViewerMsg> batch;
  while (co_await input.next_batch(batch)) {
    for (auto& msg : batch) link.send(std::move(msg));
    batch.clear();
  }
}

core::Task<void> stop_after(core::Clock& clock, core::Duration limit, Flag live) {
  co_await clock.sleep(limit);
  live->store(false, std::memory_order_release);
}

}  // namespace zavc::viewer
