// Direct-IP key service and its reader.
#include "zavc/core/system_text.hpp"
#include "zavc/net/direct.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstring>

#include "zavc/core/log.hpp"
#include "zavc/core/semaphore.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::direct {

using asio::ip::tcp;

IpKeyRecord make_record(const std::array<std::uint8_t, 32>& key, std::uint16_t quic_port) {
  IpKeyRecord r{};
  std::memcpy(r.data(), "ZLK1", 4);
  std::memcpy(r.data() + 4, key.data(), 32);
  r[36] = static_cast<std::uint8_t>(quic_port >> 8);
  r[37] = static_cast<std::uint8_t>(quic_port);
  return r;
}

namespace {

core::Task<void> write_record(tcp::socket& sock, IpKeyRecord record) {
  co_await asio::async_write(sock, asio::buffer(record), core::use_tuple);
}

core::Task<void> send_key_record(tcp::socket sock, tcp::endpoint peer, IpKeyRecord record, core::Clock& clock,
                                 core::Duration deadline, core::Semaphore::Held slot) {
  co_await core::with_timeout(clock, deadline, write_record(sock, record));
  asio::error_code ec;
  sock.shutdown(tcp::socket::shutdown_send, ec);
  ZLOG_DEBUG("zavc_net::direct", "выдан ключ для подключения по IP",
             log::kv("peer", fmt::format("{}:{}", peer.address().to_string(), peer.port())));
  sock.close(ec);
}

core::Task<void> accept_loop(core::TaskGroup& tasks, std::shared_ptr<tcp::acceptor> acceptor, IpKeyRecord record,
                             core::Clock& clock, Limits limits) {
  auto slots = core::Semaphore::make(limits.max_connections);
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    // At the cap, leave further clients in the backlog until one is done.
    auto slot = co_await slots->acquire();
    auto [ec, sock] = co_await acceptor->async_accept(core::use_tuple);
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) {
      // Out of descriptors and the like: retrying at once would spin.
      co_await clock.sleep(limits.accept_backoff);
      continue;
    }
    asio::error_code pec;
    auto peer = sock.remote_endpoint(pec);
    if (pec) continue;
    tasks.spawn(ex, send_key_record(std::move(sock), peer, record, clock, limits.write_deadline, std::move(slot)));
  }
}

}  // namespace

core::Task<Result<tcp::endpoint>> start(core::TaskGroup& tasks, asio::ip::address listen_ip, std::uint16_t port,
                                        std::array<std::uint8_t, 32> key, std::uint16_t quic_port, core::Clock& clock,
                                        Limits limits) {
  auto ex = co_await asio::this_coro::executor;
  auto acceptor = std::make_shared<tcp::acceptor>(ex);
  tcp::endpoint ep(listen_ip, port != 0 ? quic_port : 0);
  asio::error_code ec;
  acceptor->open(ep.protocol(), ec);
  if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(ep, ec);
  if (!ec) acceptor->listen(128, ec);
  tcp::endpoint local;
  if (!ec) local = acceptor->local_endpoint(ec);
  if (ec) co_return fail(Error(fmt::format("порт {} TCP недоступен", ep.port()), Error(core::system_text(ec))));
  tasks.spawn(ex, accept_loop(tasks, acceptor, make_record(key, quic_port), clock, limits));
  co_return local;
}

bool tcp_port_free(asio::ip::address listen_ip, std::uint16_t port) {
  asio::io_context io;
  tcp::acceptor probe(io);
  const tcp::endpoint ep(listen_ip, port);
  asio::error_code ec;
  probe.open(ep.protocol(), ec);
  // The same options as the service's own listener, so the answer is its.
  if (!ec) probe.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) probe.bind(ep, ec);
  return !ec;
}

namespace {

core::Task<Result<IpKeyRecord>> read_record(tcp::endpoint host) {
  auto ex = co_await asio::this_coro::executor;
  tcp::socket sock(ex);
  auto [ec] = co_await sock.async_connect(host, core::use_tuple);
  if (ec) co_return fail(Error("не удалось подключиться по IP", Error(core::system_text(ec))));
  IpKeyRecord rec{};
  auto [rec_ec, n] = co_await asio::async_read(sock, asio::buffer(rec), core::use_tuple);
  if (rec_ec || n != rec.size()) co_return fail("хост прислал неполный ключ");
  co_return rec;
}

}  // namespace

core::Task<Result<KeyRecord>> fetch_key_record(tcp::endpoint host, core::Clock& clock, core::Duration limit) {
  auto r = co_await core::with_timeout(clock, limit, read_record(host));
  if (!r) co_return fail("хост не прислал ключ вовремя");
  if (!*r) co_return std::unexpected(std::move(*r).error());
  const auto& rec = **r;
  if (std::memcmp(rec.data(), "ZLK1", 4) != 0) co_return fail("хост ответил не по протоколу");
  KeyRecord out;
  std::memcpy(out.key.data(), rec.data() + 4, 32);
  if (!sign::crypto::parse_public_key(out.key)) co_return fail("хост прислал негодный ключ");
  out.port = static_cast<std::uint16_t>(rec[36] << 8 | rec[37]);
  co_return out;
}

}  // namespace zavc::net::direct
