// The viewer's side of the key record: typed address to host key and QUIC
// address.
#include <asio.hpp>

#include <charconv>

#include "zavc/core/system_text.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/keyrec.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::pairing {

Error bad_address_error(std::string_view host, std::string_view resolver_error) {
  return Error("адрес «" + std::string(host) + "» не найден: " + std::string(resolver_error));
}

Error connect_error(std::string_view socket_addr, std::string_view connection_error) {
  return Error(std::string(socket_addr) + ": " + std::string(connection_error) +
               " — на том компьютере не включён приём по IP или порт закрыт");
}

}  // namespace zavc::net::pairing

namespace zavc::net::direct {

namespace {

using tcp = asio::ip::tcp;

std::optional<asio::ip::address> ip_literal(std::string_view s) {
  asio::error_code ec;
  auto a = asio::ip::make_address(std::string(s), ec);
  if (ec) return std::nullopt;
  return a;
}

Result<std::uint16_t> parse_port(std::string_view part) {
  auto bad = [&] { return fail("неверный порт «" + std::string(part) + "»"); };
  std::string_view digits = part;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return bad();
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size() || v > 65535) return bad();
  return static_cast<std::uint16_t>(v);
}

std::string addr_text(const tcp::endpoint& ep) {
  if (ep.address().is_v6()) return "[" + ep.address().to_string() + "]:" + std::to_string(ep.port());
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

core::Task<asio::error_code> connect_socket(tcp::socket& socket, tcp::endpoint ep) {
  auto [ec] = co_await socket.async_connect(ep, core::use_tuple);
  co_return ec;
}

core::Task<asio::error_code> read_record(tcp::socket& socket, IpKeyRecord& out) {
  auto [ec, n] = co_await asio::async_read(socket, asio::buffer(out), core::use_tuple);
  co_return ec;
}

core::Task<Result<HostKey>> try_address(tcp::endpoint ep, const FetchOptions& o) {
  auto ex = co_await asio::this_coro::executor;
  tcp::socket socket(ex);
  auto text = addr_text(ep);
  auto connected = co_await core::with_timeout(*o.clock, o.connect_timeout, connect_socket(socket, ep));
  if (!connected) {
    co_return fail(text + " не отвечает — на том компьютере не включён приём по IP или порт закрыт");
  }
  if (*connected) co_return fail(pairing::connect_error(text, core::system_text(*connected)));
  IpKeyRecord rec{};
  auto read = co_await core::with_timeout(*o.clock, o.read_timeout, read_record(socket, rec));
  if (!read) co_return fail(text + " не ответил");
  if (*read == asio::error::eof) co_return fail(text + " закрыл соединение, не прислав ключ");
  if (*read) co_return fail(text + ": " + core::system_text(*read));
  if (rec[0] != 'Z' || rec[1] != 'L' || rec[2] != 'K' || rec[3] != '1') co_return fail(text + " — это не Zavlink");
  HostKey hk;
  std::copy(rec.begin() + 4, rec.begin() + 36, hk.key.begin());
  if (auto k = sign::crypto::parse_public_key(hk.key); !k) co_return fail(std::move(k).error());
  std::uint16_t port = static_cast<std::uint16_t>(rec[36] << 8 | rec[37]);
  hk.quic = asio::ip::udp::endpoint(ep.address(), port);
  co_return hk;
}

}  // namespace

Result<std::pair<std::string, std::uint16_t>> split_host_port(std::string_view text) {
  using Out = std::pair<std::string, std::uint16_t>;
  // A complete socket address: v4:port or [v6]:port.
  if (text.starts_with('[')) {
    auto close = text.find("]:");
    if (close != std::string_view::npos) {
      auto host = text.substr(1, close - 1);
      auto a = ip_literal(host);
      auto port = parse_port(text.substr(close + 2));
      if (a && a->is_v6() && port) return Out{a->to_string(), *port};
    }
  }
  if (auto colon = text.rfind(':'); colon != std::string_view::npos && text.find(':') == colon) {
    auto a = ip_literal(text.substr(0, colon));
    auto port = parse_port(text.substr(colon + 1));
    if (a && a->is_v4() && port) return Out{a->to_string(), *port};
  }
  if (ip_literal(text)) return Out{std::string(text), k_default_port};
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    return Out{std::string(text.substr(1, text.size() - 2)), k_default_port};
  }
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return Out{std::string(text), k_default_port};
  auto before = text.substr(0, colon);
  if (before.find(':') != std::string_view::npos) return Out{std::string(text), k_default_port};
  ZAVC_ASSIGN_OR_RETURN(auto port, parse_port(text.substr(colon + 1)));
  return Out{std::string(before), port};
}

core::Task<Result<HostKey>> fetch_host_key(std::string typed, FetchOptions o) {
  if (o.clock == nullptr) o.clock = &core::system_clock();
  auto text = text::trim(typed);
  if (text.empty()) co_return fail("пустой адрес");
  auto split = split_host_port(text);
  if (!split) co_return fail(std::move(split).error());
  auto [host, port] = std::move(*split);

  std::vector<tcp::endpoint> addrs;
  if (auto a = ip_literal(host)) {
    addrs.emplace_back(*a, port);
  } else {
    auto ex = co_await asio::this_coro::executor;
    tcp::resolver resolver(ex);
    auto [ec, results] = co_await resolver.async_resolve(host, std::to_string(port), core::use_tuple);
    if (ec) co_return fail(pairing::bad_address_error(host, core::system_text(ec)));
    for (const auto& r : results) addrs.push_back(r.endpoint());
  }
  if (addrs.empty()) co_return fail("адрес «" + host + "» не найден");

  Result<HostKey> last = fail("адрес «" + host + "» не найден");
  for (const auto& ep : addrs) {
    last = co_await try_address(ep, o);
    if (last) break;
  }
  co_return last;
}

}  // namespace zavc::net::direct
