// A thin wall around libtorrent's DHT session. libtorrent's headers bring
// Boost.Asio, which cannot share a file with the standalone asio of the rest
// of the program, so only plain types cross this header.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zavc::net::dht::lt_wall {

struct Settings {
  std::string listen;
  std::string bootstrap;  // "host:port,host:port"
  bool private_network = false;
};

struct Item {
  std::array<char, 32> key{};
  std::string salt;
  std::int64_t seq = 0;
  std::string value;  // bencoded; empty when the lookup found nothing
  std::array<char, 64> signature{};
  bool authoritative = false;
};

struct Events {
  std::vector<Item> items;
  std::vector<int> puts;  // nodes that stored each finished put
  std::optional<std::uint16_t> udp_port;
  std::vector<std::string> listen_errors;
  std::vector<std::string> errors;
  bool bootstrapped = false;
};

using Signer =
    std::function<std::array<std::uint8_t, 64>(const std::string& salt, std::int64_t seq, const std::string& value)>;

class Session {
 public:
  // `notify` runs on libtorrent's thread whenever events wait; it must only
  // hand the work elsewhere.
  static std::unique_ptr<Session> create(const Settings& settings, std::function<void()> notify, std::string* error);
  virtual ~Session() = default;
  virtual Events pop() = 0;
  virtual void get(const std::array<char, 32>& key, const std::string& salt) = 0;
  // Stores `value` under the key with a sequence number above both the one
  // found and `min_seq`; `sign` runs on libtorrent's thread.
  virtual void put(const std::array<char, 32>& key, const std::string& salt, std::string value, std::int64_t min_seq,
                   Signer sign) = 0;
};

}  // namespace zavc::net::dht::lt_wall
