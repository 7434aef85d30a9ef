// A scripted host for the viewer's tests: two endpoints on 127.0.0.1 in one
// process, the host side driven step by step from the test body.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "zavc/viewer/connect.hpp"
#include "zavc/p2p/testing/loopback.hpp"
#include "zavc/codec/h264.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/wire/frame.hpp"
#include "zavc/wire/host_msg.hpp"
#include "zavc/wire/jpeg.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::viewer::testing {

using namespace std::chrono_literals;
using core::Task;
using p2p::testing::loopback_config;

// The host's side of one session connection.
struct HostEnd {
  p2p::Connection conn;
  p2p::SendStream control_send;
  p2p::RecvStream control_recv;
  std::array<std::uint8_t, k_hello_size> hello{};
};

// Accepts one session, reads the hello and answers with `reply` (nullopt:
// no answer).
inline Task<Result<HostEnd>> accept_session(p2p::Endpoint ep, std::optional<std::array<std::uint8_t, 9>> reply) {
  auto in = co_await ep.accept();
  if (!in) co_return fail("endpoint closed");
  ZAVC_CO_ASSIGN(p2p::Connection conn, in->handshake());
  ZAVC_CO_ASSIGN(p2p::BiStream bi, conn.accept_bi());
  HostEnd h;
  ZAVC_CO_TRY(co_await core::read_exact(bi.recv, h.hello));
  if (reply) ZAVC_CO_TRY(co_await bi.send.write_all(*reply));
  h.conn = std::move(conn);
  h.control_send = std::move(bi.send);
  h.control_recv = std::move(bi.recv);
  co_return h;
}

inline std::array<std::uint8_t, 9> reply_bytes(std::uint8_t status, std::string_view magic = "ZLP1") {
  std::array<std::uint8_t, 9> r{};
  std::memcpy(r.data(), magic.data(), 4);
  r[4] = status;
  return r;
}

inline proto::SessionGrant grant_for(const p2p::Endpoint& host) {
  proto::SessionGrant g;
  g.host_key = host.key();
  g.host_addr.set_endpoint_id(std::string(host.key().begin(), host.key().end()));
  g.host_addr.add_direct_addrs("127.0.0.1:" + std::to_string(*host.port_v4()));
  for (std::size_t i = 0; i < g.session_token.size(); ++i) g.session_token[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return g;
}

inline Task<Result<void>> write_host_msg(p2p::SendStream& s, wire::HostMsg msg) {
  std::vector<std::uint8_t> buf;
  ZAVC_CO_TRY(wire::encode_host_msg(msg, buf));
  co_return co_await s.write_all(buf);
}

// A screen-like RGBA picture whose content moves with `shift`.
inline std::vector<std::uint8_t> test_rgba(std::uint32_t w, std::uint32_t h, std::uint32_t shift = 0) {
  std::vector<std::uint8_t> px(std::size_t{4} * w * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      const bool block = ((x + shift * 4) / 16 + y / 16) % 2 == 0;
      p[0] = block ? 230 : 40;
      p[1] = static_cast<std::uint8_t>(x * 255 / w);
      p[2] = static_cast<std::uint8_t>(y * 255 / h);
      p[3] = 255;
    }
  return px;
}

inline wire::EncodedFrame jpeg_frame(std::uint32_t w, std::uint32_t h) {
  auto jpeg = wire::encode_jpeg(test_rgba(w, h), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 80);
  EXPECT_TRUE(jpeg);
  return wire::EncodedFrame{std::move(*jpeg), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), false,
                            true};
}

// A key frame followed by `deltas` P frames of moving content.
inline std::vector<wire::EncodedFrame> h264_frames(std::uint32_t w, std::uint32_t h, int deltas) {
  auto enc = codec::H264Encoder::create({2'000'000, 30, 40});
  EXPECT_TRUE(enc);
  std::vector<wire::EncodedFrame> out;
  for (int i = 0; i <= deltas; ++i) {
    auto e = enc->encode(test_rgba(w, h, static_cast<std::uint32_t>(i)), w, h);
    EXPECT_TRUE(e && !e->data.empty());
    out.push_back({std::move(e->data), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), true, e->key});
  }
  return out;
}

// Bytes an H.264 decoder refuses, marked as a key frame.
inline wire::EncodedFrame broken_h264() {
  return wire::EncodedFrame{{0, 0, 0, 1, 0x65, 0xff, 0x00, 0x13, 0x37, 0, 0, 1, 0x41, 0x99}, 64, 48, true, true};
}

}  // namespace zavc::viewer::testing
