/*
 * Builds the server settings in layers: the built-in host and key first, then each environment
 * override that is present. An override that cannot be understood is an error and does not fall
 * back to the built-in value. Both public functions take the environment as a lookup, and their
 * overloads without arguments pass utf8_env. server_shown_host does its own light parsing of the
 * URL and reports no errors.
 */
#include "main/server_config.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/net/route.hpp"

// Settings of the build: the service this build talks to.
#ifndef ZAVC_BUILTIN_SERVER_HOST
#define ZAVC_BUILTIN_SERVER_HOST "connect.zavlink.app"
#endif
#ifndef ZAVC_BUILTIN_SERVER_KEY
#define ZAVC_BUILTIN_SERVER_KEY "dfbb4bc08777a590bd7021f031a37f351c6428685a5afe2226d148f0d278dc68"
#endif

namespace zavc::main {

namespace {

// A variable that is not valid UTF-8 counts as unset, so the messages below quote only valid text.
std::optional<std::string> utf8_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

constexpr std::string_view k_key_hint = "ZAVC_SERVER_KEY: ключ сервера не понят — нужны 64 шестнадцатеричные цифры";

}  // namespace

Result<net::ServerConfig> server_config() { return server_config(utf8_env); }

std::string server_shown_host() { return server_shown_host(utf8_env); }

std::string server_shown_host(const EnvLookup& env) {
  auto url = env("ZAVC_SERVER_URL");
  if (!url || url->empty()) return ZAVC_BUILTIN_SERVER_HOST;
  std::string_view rest = *url;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  // The path is cut off before the port is looked for, so a colon later in the address cannot be
  // mistaken for the port's: "localhost:8443/a:b" becomes "localhost:8443", then "localhost".
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.starts_with('[')) {  // [::1]:8443
    auto close = rest.find(']');
    // For "[::1]:8443" the bracket closes at index 4, so 3 characters from index 1 give "::1".
    // Without a closing bracket everything after the opening one is kept.
    return std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

Result<net::ServerConfig> server_config(const EnvLookup& env) {
  ZAVC_ASSIGN_OR_RETURN(auto builtin, net::decode_hex_key(ZAVC_BUILTIN_SERVER_KEY));
  // std::copy does not check the room at its destination, so the length must be settled before the
  // copy; the override below follows the same order.
  if (builtin.size() != 32) return fail(Error("некорректный ключ сервера"));
  net::ServerConfig config;
  std::copy(builtin.begin(), builtin.end(), config.key.begin());
  config.host = ZAVC_BUILTIN_SERVER_HOST;
  config.base_url = "https://" + config.host;

  if (auto addr_text = env("ZAVC_SERVER_ADDR")) {
    auto addr = net::route::parse_socket_addr(*addr_text);
    if (!addr) {
      return fail(
          Error(fmt::format("ZAVC_SERVER_ADDR: адрес сервера «{}» не понят — нужен вид 127.0.0.1:7843 или "
                            "[::1]:7843",
                            text::sanitize_for_terminal(*addr_text))));
    }
    config.addr = *addr;
  }
  if (auto key_text = env("ZAVC_SERVER_KEY")) {
    auto key = net::decode_hex_key(text::trim(*key_text));
    if (!key) {
      // The decoder's own error is kept as the cause under the hint; a key that decodes but has
      // the wrong length gets the hint alone.
      return fail(Error(std::string(k_key_hint), std::move(key).error()));
    }
    if (key->size() != 32) return fail(Error(std::string(k_key_hint)));
    std::copy(key->begin(), key->end(), config.key.begin());
  }
  // A local server: its HTTPS address is also its relay's, and its
  // certificate is trusted beside the system's.
  if (auto url = env("ZAVC_SERVER_URL")) {
    std::string_view base = *url;
    while (base.ends_with('/')) base.remove_suffix(1);
    // Replaces only the base address, without its trailing slashes; config.host keeps the built-in
    // name.
    config.base_url = std::string(base);
  }
  // An empty value counts as unset here, while a named file that cannot be read stops the
  // configuration.
  if (auto ca = env("ZAVC_SERVER_CA"); ca && !ca->empty()) {
    auto pem = core::read_file(*ca, 1 << 20);
    if (!pem) {
      return fail(
          Error(fmt::format("ZAVC_SERVER_CA: сертификат сервера «{}» не прочитан", text::sanitize_for_terminal(*ca)),
                std::move(pem).error()));
    }
    config.ca_pem = std::move(*pem);
  }
  config.quic_port = net::k_default_quic_port;
  return config;
}

}  // namespace zavc::main
