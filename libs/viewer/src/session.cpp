#include "zavc/viewer/session.hpp"

#include <vector>

#include "zavc/viewer/frame_loop.hpp"
#include "zavc/viewer/host_messages.hpp"

namespace zavc::viewer {

namespace {

// The close notice sees the connection end and cancels the rest.
core::Task<void> close_later(p2p::Connection conn, core::Clock* clock) {
  co_await clock->sleep(k_bye_delay);
  conn.close(k_close_bye_code, k_close_bye_reason);
}

// Holds the group for as long as the connection lasts: an owner that
// drops its handle (after disconnect, say) does not cut the bye short.
core::Task<void> notice_then_cancel(p2p::Connection conn, Flag live, EventSink sink,
                                    std::shared_ptr<core::TaskGroup> tasks) {
  auto notice = close_notice(std::move(conn), std::move(live), std::move(sink));
  co_await std::move(notice);
  // Once the connection has ended nothing of the session has work left:
  // what still waits (the send loop on a link the owner keeps, the owner's
  // helpers) is cancelled.
  tasks->cancel();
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
  s.tasks = std::make_shared<core::TaskGroup>();
  core::TaskGroup& tasks = *s.tasks;

  tasks.spawn(ex, datagram_loop(s.conn, s.call));
  tasks.spawn(ex, path_log([conn = s.conn] { return conn.path_stats(); }, *s.clock, session.path));

  FrameLoopSetup frames;
  frames.conn = s.conn;
  frames.link = s.link;
  frames.counters = s.counters;
  frames.sink = std::move(setup.frames);
  frames.items = std::move(setup.items);
  frames.ack = setup.ack;
  frames.clock = s.clock;
  tasks.spawn(ex, frame_loop(std::move(frames)));

  HostMessageSetup messages;
  messages.conn = s.conn;
  messages.recv = std::make_unique<p2p::RecvStream>(std::move(session.recv));
  messages.link = s.link;
  messages.call = s.call;
  messages.sink = setup.events;
  tasks.spawn(ex, host_message_loop(std::move(messages)));

  tasks.spawn(ex,
              send_loop(std::move(rx), s.input_enabled, std::make_unique<p2p::SendStream>(std::move(session.send))));
  tasks.spawn(ex, notice_then_cancel(s.conn, s.live, std::move(setup.events), s.tasks));
  return s;
}

void disconnect(const RunningSession& session) {
  if (session.call) session.call->session_ended();
  session.live->store(false, std::memory_order_release);
  session.link.send(wire::vm::ReleaseKeys{});
  core::Clock* clock = session.clock ? session.clock : &core::system_clock();
  // A group already cancelled saw its connection end; closing again is harmless.
  if (!session.tasks || !session.tasks->spawn(session.ex, close_later(session.conn, clock))) {
    p2p::Connection conn = session.conn;
    conn.close(k_close_bye_code, k_close_bye_reason);
  }
}

core::Task<void> end_session(RunningSession session) {
  disconnect(session);
  co_await session.tasks->wait();
}

bool end_session_blocking(const RunningSession& session, std::chrono::milliseconds limit) {
  disconnect(session);
  return session.tasks->wait_blocking(limit);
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
