// An account API on loopback with a hand-filled device directory, and
// clients that trust its certificate.
#pragma once

#include <memory>
#include <string>

#include "account_api.hpp"
#include "zavc/account/client.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::server::fixture {

// A device ID whose first eight digits are given; the ninth is its check digit.
inline sign::DeviceId device_id(std::uint32_t first_eight) {
  return *sign::device_id::check(first_eight * 10 + sign::device_id::damm_digit(first_eight));
}

inline std::shared_ptr<const sign::DeviceKey> device_key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> seed;
  seed.fill(fill);
  return std::make_shared<const sign::DeviceKey>(sign::DeviceKey::from_seed(seed));
}

struct LocalServer {
  std::shared_ptr<MemoryDeviceDirectory> directory = std::make_shared<MemoryDeviceDirectory>();
  std::unique_ptr<AccountApi> api;

  explicit LocalServer(core::Clock* clock = nullptr, AccountLimits limits = {}, std::string database = ":memory:") {
    AccountApiOptions o;
    o.clock = clock;
    o.limits = limits;
    o.database = std::move(database);
    start(std::move(o));
  }
  // With the options given; the devices are this server's directory.
  explicit LocalServer(AccountApiOptions o) { start(std::move(o)); }

  // A registered device: its ID, and its key in the directory.
  account::LinkDevice device(std::uint32_t first_eight, std::uint8_t key_fill) {
    account::LinkDevice d{device_id(first_eight), device_key(key_fill)};
    directory->add(d.id, d.key->public_key());
    return d;
  }

  account::AccountClient client(core::Clock* clock = nullptr, bool trust = true) const {
    account::ClientOptions o;
    if (trust) o.http.extra_ca_pem = api->certificate_pem();
    o.clock = clock;
    auto c = account::AccountClient::create(api->base_url(), std::move(o));
    if (!c) throw std::runtime_error(c.error().full());
    return *c;
  }

 private:
  void start(AccountApiOptions o) {
    o.devices = directory;
    auto started = AccountApi::start(std::move(o));
    if (!started) throw std::runtime_error(started.error().full());
    api = std::move(*started);
  }
};

}  // namespace zavc::server::fixture
