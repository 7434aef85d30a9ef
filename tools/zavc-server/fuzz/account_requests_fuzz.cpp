// Account requests past the JSON parser, as the HTTPS front hands them on:
// a byte picks the route, one the session token (none, one of two
// accounts', a made-up one), one the client's address, and the rest is the
// body (for a device's removal its first line is the ID). Every answer is
// one the client reads: a status of the API's own with a JSON object, never
// an internal error.
#include <httplib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "account_api.hpp"
#include "zavc/core/json.hpp"
#include "zavc/sign/device_id.hpp"

using namespace zavc;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr const char* k_password = "correct horse 1";

struct Route {
  const char* method;
  const char* path;
};
constexpr Route k_routes[] = {
    {"POST", "/api/v1/account/register"},   {"POST", "/api/v1/account/login"},
    {"POST", "/api/v1/account/logout"},     {"GET", "/api/v1/account"},
    {"DELETE", "/api/v1/account"},          {"POST", "/api/v1/account/devices"},
    {"DELETE", "/api/v1/account/devices/"}, {"GET", "/api/v1/account/addressbook"},
    {"PUT", "/api/v1/account/addressbook"}, {"GET", "/api/v1/account/other"},
};
constexpr const char* k_clients[] = {"127.0.0.1", "127.0.5.1", "2001:db8::1", "::ffff:192.0.2.1"};

struct Answer {
  int status = 0;
  std::string body;
};

struct Server {
  std::unique_ptr<server::AccountApi> api;
  std::array<std::string, 2> tokens;

  Answer ask(std::string method, std::string path, std::string body, const std::string& token = {},
             std::string from = "127.0.0.1") const {
    httplib::Request req;
    req.method = std::move(method);
    req.path = std::move(path);
    req.body = std::move(body);
    req.remote_addr = std::move(from);
    req.remote_port = 40000;
    if (!token.empty()) req.headers.emplace("Authorization", "Bearer " + token);
    httplib::Response res;
    api->handle(req, res);
    return {res.status, res.body};
  }

  // Logs account i in again when a request logged it out.
  void keep(std::size_t i) {
    if (ask("GET", "/api/v1/account", "", tokens[i]).status != 401) return;
    const std::string body =
        R"({"email":"owner)" + std::to_string(i) + R"(@example.org","password":")" + k_password + R"("})";
    auto a = ask("POST", "/api/v1/account/login", body);
    if (a.status != 200) a = ask("POST", "/api/v1/account/register", body);
    auto parsed = json::parse_strict(a.body);
    if (a.status == 200 && parsed) tokens[i] = json::get_string(*parsed, "token").value_or("");
  }
};

Server& the_server() {
  static Server s = [] {
    auto devices = std::make_shared<server::MemoryDeviceDirectory>();
    for (std::uint32_t n : {482913053u, 100000005u}) {
      sign::Key32 key{};
      key.fill(static_cast<std::uint8_t>(n));
      if (auto id = sign::device_id::check(n)) devices->add(*id, key);
    }
    server::AccountApiOptions o;
    o.devices = devices;
    o.hash_memory_kib = 64;  // a login costs microseconds, not the real 19 MiB
    o.limits.parallel_hashes = 1;
    auto api = server::AccountApi::start(std::move(o));
    check(api.has_value());
    Server made{std::move(*api), {}};
    made.keep(0);
    made.keep(1);
    return made;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Server& s = the_server();
  const Route& route = k_routes[data[0] % std::size(k_routes)];
  std::string token;
  switch (data[1] % 4) {
    case 1:
      token = s.tokens[0];
      break;
    case 2:
      token = s.tokens[1];
      break;
    case 3:
      token = std::string(64, 'a');
      break;
    default:
      break;
  }
  std::string body(reinterpret_cast<const char*>(data + 3), size - 3);
  std::string path = route.path;
  if (path.ends_with('/')) {
    const auto line = body.find('\n');
    path += body.substr(0, line);
    body = line == std::string::npos ? std::string() : body.substr(line + 1);
  }
  const Answer a = s.ask(route.method, path, std::move(body), token, k_clients[data[2] % std::size(k_clients)]);
  check(a.status != 500);
  if (a.status != 404 || !a.body.empty()) {
    auto parsed = json::parse_strict(a.body);
    check(parsed && parsed->is_object());
  }
  s.keep(0);
  s.keep(1);
  return 0;
}
