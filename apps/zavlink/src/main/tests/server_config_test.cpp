/*
 * Checks how the server's settings are built from defaults and environment overrides. The lookup
 * is passed in as a function, so the tests supply a map and never touch the process's real
 * environment. One group covers accepted values, another the host shown to the user, and the last
 * the exact error texts.
 */
#include <gtest/gtest.h>

#include <map>

#include "main/server_config.hpp"

namespace zavc::main {
namespace {

// The lambda holds its own copy of the map, so the lookup outlives the argument. A missing name
// gives nullopt, which differs from a variable set to an empty string.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

const std::string k_key(64, 'a');

TEST(ServerConfig, BuiltInValuesWithoutOverrides) {
  auto c = server_config(env_of({}));
  ASSERT_TRUE(c) << c.error().full();
  EXPECT_FALSE(c->host.empty());
  // The base address has no trailing slash and no port.
  EXPECT_EQ(c->base_url, "https://" + c->host);
  EXPECT_FALSE(c->addr);
  EXPECT_EQ(c->quic_port, net::k_default_quic_port);
}

TEST(ServerConfig, ShownHostIsTheOneInUse) {
  // The expected host is asked from the code itself, so changing the built-in server does not
  // break this test.
  const std::string builtin = server_config(env_of({}))->host;
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{}, builtin},
      {{{"ZAVC_SERVER_URL", ""}}, builtin},
      {{{"ZAVC_SERVER_URL", "https://127.0.0.1:8443/"}}, "127.0.0.1"},
      {{{"ZAVC_SERVER_URL", "https://[::1]:8443"}}, "::1"},
      {{{"ZAVC_SERVER_URL", "https://example.org/api"}}, "example.org"},
  };
  for (const auto& [vars, shown] : cases) EXPECT_EQ(server_shown_host(env_of(vars)), shown);
}

TEST(ServerConfig, Overrides) {
  auto c =
      server_config(env_of({{"ZAVC_SERVER_ADDR", "127.0.0.1:9000"}, {"ZAVC_SERVER_KEY", std::string(64, 'A') + "\n"}}));
  ASSERT_TRUE(c) << c.error().full();
  ASSERT_TRUE(c->addr);
  EXPECT_EQ(c->addr->port(), 9000);
  // Upper-case digits and a trailing newline are accepted. Two digits make one byte, so the pair
  // AA reads as 0xAA.
  EXPECT_EQ(c->key[0], 0xAA);
  EXPECT_EQ(c->quic_port, net::k_default_quic_port);  // the address carries its own port

  auto v6 = server_config(env_of({{"ZAVC_SERVER_ADDR", "[::1]:7843"}}));
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->addr->address().is_v6());
}

TEST(ServerConfig, Errors) {
  // Host names, outer spaces and IPv6 without brackets are refused; in ::1:7843 the port could as
  // well be part of the address. For keys, 62 and 66 digits decode evenly to 31 and 33 bytes but
  // have the wrong length, while 63 digits and a bad character add their own reason. Character
  // places count from 1.
  struct Case {
    std::map<std::string, std::string> env;
    const char* error;
  } cases[] = {
      {{{"ZAVC_SERVER_ADDR", "127.0.0.1"}},
       "ZAVC_SERVER_ADDR: адрес сервера «127.0.0.1» не понят — нужен вид 127.0.0.1:7843 или [::1]:7843"},
      {{{"ZAVC_SERVER_ADDR", "localhost:7843"}},
       "ZAVC_SERVER_ADDR: адрес сервера «localhost:7843» не понят — нужен вид 127.0.0.1:7843 или [::1]:7843"},
      {{{"ZAVC_SERVER_ADDR", " 127.0.0.1:7843"}},
       "ZAVC_SERVER_ADDR: адрес сервера « 127.0.0.1:7843» не понят — нужен вид 127.0.0.1:7843 или [::1]:7843"},
      {{{"ZAVC_SERVER_ADDR", "127.0.0.1:7843 "}},
       "ZAVC_SERVER_ADDR: адрес сервера «127.0.0.1:7843 » не понят — нужен вид 127.0.0.1:7843 или [::1]:7843"},
      {{{"ZAVC_SERVER_ADDR", "::1:7843"}},
       "ZAVC_SERVER_ADDR: адрес сервера «::1:7843» не понят — нужен вид 127.0.0.1:7843 или [::1]:7843"},
      {{{"ZAVC_SERVER_ADDR", "127.0.0.1:65536"}},
       "ZAVC_SERVER_ADDR: адрес сервера «127.0.0.1:65536» не понят — нужен вид 127.0.0.1:7843 или [::1]:7843"},
      {{{"ZAVC_SERVER_KEY", std::string(62, 'a')}},
       "ZAVC_SERVER_KEY: ключ сервера не понят — нужны 64 шестнадцатеричные цифры"},
      {{{"ZAVC_SERVER_KEY", std::string(66, 'a')}},
       "ZAVC_SERVER_KEY: ключ сервера не понят — нужны 64 шестнадцатеричные цифры"},
      {{{"ZAVC_SERVER_KEY", std::string(63, 'a')}},
       "ZAVC_SERVER_KEY: ключ сервера не понят — нужны 64 шестнадцатеричные цифры: нечётное число цифр"},
      {{{"ZAVC_SERVER_KEY", "zz" + std::string(62, 'a')}},
       "ZAVC_SERVER_KEY: ключ сервера не понят — нужны 64 шестнадцатеричные цифры: недопустимый знак z на месте 1"},
      // the address is checked first
      {{{"ZAVC_SERVER_ADDR", "x"}, {"ZAVC_SERVER_KEY", "1"}},
       "ZAVC_SERVER_ADDR: адрес сервера «x» не понят — нужен вид 127.0.0.1:7843 или [::1]:7843"},
  };
  for (const auto& c : cases) {
    auto r = server_config(env_of(c.env));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().full(), c.error);
  }
}

}  // namespace
}  // namespace zavc::main
