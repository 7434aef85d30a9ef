// A fixture with a scripted host and a viewer endpoint on loopback, and a
// viewer connected to it.
#pragma once

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <future>

#include "zavc/viewer/connect.hpp"
#include "zavc/viewer/peer_link.hpp"
#include "fake_host.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::viewer::testing {

struct Opened {
  HostEnd host;
  ViewerSession viewer;
};

class LoopbackTest : public ::testing::Test {
 protected:
  LoopbackTest() : rt_(2) {
    auto h = p2p::Endpoint::bind(rt_.executor(), loopback_config({std::string(k_session_alpn)}));
    auto v = p2p::Endpoint::bind(rt_.executor(), loopback_config({}));
    EXPECT_TRUE(h && v);
    host_ep_ = std::move(*h);
    viewer_ep_ = std::move(*v);
  }
  ~LoopbackTest() override {
    // Closed and drained before the runtime goes, so the tasks' reads end
    // on their own rather than being torn down mid-wait.
    run(close_both(host_ep_, viewer_ep_));
    rt_.shutdown();
  }
  static Task<void> close_both(p2p::Endpoint a, p2p::Endpoint b) {
    co_await a.close_and_wait();
    co_await b.close_and_wait();
  }

  template <class T>
  T run(Task<T> t) {
    return core::block_on(rt_.executor(), std::move(t));
  }

  static Task<Result<Opened>> open_task(p2p::Endpoint host, p2p::Endpoint viewer, proto::SessionGrant grant) {
    using namespace asio::experimental::awaitable_operators;
    auto [h, v] = co_await (accept_session(host, reply_bytes(0)) && connect(viewer, grant));
    if (!h) co_return fail(std::move(h).error());
    if (!v) co_return fail(std::move(v).error());
    co_return Opened{std::move(*h), std::move(*v)};
  }

  Opened open() {
    auto r = run(open_task(host_ep_, viewer_ep_, grant_for(host_ep_)));
    EXPECT_TRUE(r) << r.error().full();
    return std::move(*r);
  }

  // Spawns a task whose end the test can wait for.
  std::future<void> start(Task<void> t) { return core::spawn_future(rt_.executor(), std::move(t)); }

  static bool finished(std::future<void>& f, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return f.wait_for(limit) == std::future_status::ready;
  }

  core::Runtime rt_;
  p2p::Endpoint host_ep_, viewer_ep_;
  core::ManualClock clock_;
};

inline Task<Result<p2p::SendStream>> open_uni(p2p::Connection c) { co_return co_await c.open_uni(); }

inline Task<Result<void>> write_frames(p2p::SendStream& s, std::vector<wire::EncodedFrame> frames) {
  for (const auto& f : frames) ZAVC_CO_TRY(co_await wire::write_frame(s, f));
  co_return Result<void>{};
}

inline Task<Result<void>> write_bytes(core::SendStream& s, std::vector<std::uint8_t> bytes) {
  co_return co_await s.write_all(bytes);
}

inline Task<p2p::CloseReason> closed_of(p2p::Connection c) { co_return co_await c.closed(); }

// Everything waiting in the queue now.
inline std::vector<wire::ViewerMsg> drain(MsgQueue::Receiver& rx) {
  std::vector<wire::ViewerMsg> out;
  rx.take_ready(out);
  return out;
}

}  // namespace zavc::viewer::testing
