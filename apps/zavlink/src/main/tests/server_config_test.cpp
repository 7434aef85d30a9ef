#include <gtest/gtest.h>

#include <map>

#include "main/server_config.hpp"

namespace zavc::main {
namespace {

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
  EXPECT_EQ(c->base_url, "https://" + c->host);
  EXPECT_FALSE(c->addr);
  EXPECT_EQ(c->quic_port, net::k_default_quic_port);
}

TEST(ServerConfig, Overrides) {
  auto c = server_config(env_of({{"ZAVC_SERVER_ADDR", "127.0.0.1:9000"},
                                 {"ZAVC_SERVER_KEY", std::string(64, 'A') + "\n"}}));
  ASSERT_TRUE(c) << c.error().full();
  ASSERT_TRUE(c->addr);
  EXPECT_EQ(c->addr->port(), 9000);
  EXPECT_EQ(c->key[0], 0xAA);
  EXPECT_EQ(c->quic_port, net::k_default_quic_port);  // the address carries its own port

  auto v6 = server_config(env_of({{"ZAVC_SERVER_ADDR", "[::1]:7843"}}));
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->addr->address().is_v6());
}

TEST(ServerConfig, Errors) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* error;
  } cases[] = {
      {{{"ZAVC_SERVER_ADDR", "127.0.0.1"}}, "invalid socket address syntax"},
      {{{"ZAVC_SERVER_ADDR", "localhost:7843"}}, "invalid socket address syntax"},
      {{{"ZAVC_SERVER_ADDR", " 127.0.0.1:7843"}}, "invalid socket address syntax"},
      {{{"ZAVC_SERVER_ADDR", "127.0.0.1:7843 "}}, "invalid socket address syntax"},
      {{{"ZAVC_SERVER_ADDR", "::1:7843"}}, "invalid socket address syntax"},
      {{{"ZAVC_SERVER_ADDR", "127.0.0.1:65536"}}, "invalid socket address syntax"},
      {{{"ZAVC_SERVER_KEY", std::string(62, 'a')}}, "ZAVC_SERVER_KEY: 32 байта hex"},
      {{{"ZAVC_SERVER_KEY", std::string(66, 'a')}}, "ZAVC_SERVER_KEY: 32 байта hex"},
      {{{"ZAVC_SERVER_KEY", std::string(63, 'a')}}, "Odd number of digits"},
      {{{"ZAVC_SERVER_KEY", "zz" + std::string(62, 'a')}}, "Invalid character z at position 0"},
      // the address is checked first
      {{{"ZAVC_SERVER_ADDR", "x"}, {"ZAVC_SERVER_KEY", "1"}}, "invalid socket address syntax"},
  };
  for (const auto& c : cases) {
    auto r = server_config(env_of(c.env));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().full(), c.error);
  }
}

}  // namespace
}  // namespace zavc::main
