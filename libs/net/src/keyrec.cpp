// The key-record listener of a host.
#include "zavc/net/keyrec.hpp"

#include <asio.hpp>

#include "zavc/core/log.hpp"

namespace zavc::net::direct {

namespace {
constexpr const char* k_log = "zavc_net::direct";
}

IpKeyRecord make_record(const std::array<std::uint8_t, 32>& key, std::uint16_t quic_port) {
  IpKeyRecord r{};
  r[0] = 'Z', r[1] = 'L', r[2] = 'K', r[3] = '1';
  std::copy(key.begin(), key.end(), r.begin() + 4);
  r[36] = static_cast<std::uint8_t>(quic_port >> 8);
  r[37] = static_cast<std::uint8_t>(quic_port & 0xff);
  return r;
}

KeyListener::KeyListener(asio::ip::tcp::acceptor acceptor, IpKeyRecord record, ListenerOptions options)
    : acceptor_(std::move(acceptor)), record_(record), options_(options) {
  if (options_.clock == nullptr) options_.clock = &core::system_clock();
  local_ = acceptor_.local_endpoint();
}

Result<std::shared_ptr<KeyListener>> KeyListener::start(core::Executor ex, asio::ip::tcp::endpoint at,
                                                         IpKeyRecord record, ListenerOptions options) {
  auto strand = asio::make_strand(ex);
  asio::ip::tcp::acceptor acceptor(strand);
  asio::error_code ec;
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(128, ec);
  if (ec) return fail(Error("порт " + std::to_string(at.port()) + " для подключения по IP занят", Error(ec.message())));
  auto self = std::make_shared<KeyListener>(std::move(acceptor), record, options);
  core::spawn(strand, accept_loop(self));
  return self;
}

void KeyListener::stop() {
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    asio::error_code ec;
    self->acceptor_.close(ec);
  });
}

core::Task<void> KeyListener::accept_loop(std::shared_ptr<KeyListener> self) {
  auto backoff = std::chrono::milliseconds(0);
  while (self->acceptor_.is_open()) {
    auto [ec, socket] = co_await self->acceptor_.async_accept(core::use_tuple);
    if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) co_return;
    if (ec) {
      // Out of descriptors or similar: wait a little instead of spinning.
      backoff = std::min(std::chrono::milliseconds(1000), std::max(backoff * 2, std::chrono::milliseconds(10)));
      asio::steady_timer t(co_await asio::this_coro::executor, backoff);
      co_await t.async_wait(core::use_tuple);
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    if (self->active_.load() >= self->options_.max_connections) {
      asio::error_code ignored;
      socket.close(ignored);
      continue;
    }
    ++self->active_;
    core::spawn(self->acceptor_.get_executor(), serve(self, std::move(socket)));
  }
}

namespace {

core::Task<bool> write_record(asio::ip::tcp::socket& socket, const IpKeyRecord& record) {
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(record), core::use_tuple);
  co_return !ec && n == record.size();
}

}  // namespace

core::Task<void> KeyListener::serve(std::shared_ptr<KeyListener> self, asio::ip::tcp::socket socket) {
  asio::error_code ec;
  auto peer = socket.remote_endpoint(ec);
  IpKeyRecord copy = self->record_;
  co_await core::with_timeout(*self->options_.clock, self->options_.write_timeout, write_record(socket, copy));
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  std::string peer_text = peer.address().to_string() + ":" + std::to_string(peer.port());
  ZLOG_DEBUG(k_log, "выдан ключ для подключения по IP", log::kv("peer", peer_text));
  socket.close(ec);
  --self->active_;
}

}  // namespace zavc::net::direct
