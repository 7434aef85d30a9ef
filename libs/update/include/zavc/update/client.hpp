// The update client: the site's base address, the verification key and the
// HTTPS settings, and the fetch and check of the signed manifest.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/update/manifest.hpp"

namespace zavc::update {

struct ClientOptions {
  std::string base_url;
  PublicKey key{};
  // A further trusted certificate (PEM) beside the system's trust store, for
  // a local site with a certificate of its own.
  std::string extra_ca_pem;
  core::Clock* clock = nullptr;  // system clock when null
  // From the start of a request until the response head.
  core::Duration head_timeout = std::chrono::seconds(30);
  // Longest pause in the body once the head has come.
  core::Duration body_idle_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
};

class UpdateClient {
 public:
  // Fails with "ключ обновлений повреждён" when the key is no valid Ed25519
  // public key, or with the HTTPS library's error.
  static Result<std::shared_ptr<const UpdateClient>> create(ClientOptions options);

  const std::string& base_url() const { return options_.base_url; }
  const PublicKey& key() const { return options_.key; }
  const ClientOptions& options() const { return options_; }
  core::Clock& clock() const { return *options_.clock; }

 private:
  explicit UpdateClient(ClientOptions options) : options_(std::move(options)) {}
  ClientOptions options_;
};

// One GET of base_url + "/" + file; the whole body, at most 65,536 bytes.
core::Task<Result<std::string>> http_get(std::shared_ptr<const UpdateClient> client, std::string file);

// latest.json and its signature, checked: a newer manifest, or nullopt when
// the site offers nothing newer than this program.
core::Task<Result<std::optional<Manifest>>> fetch_manifest(std::shared_ptr<const UpdateClient> client);

}  // namespace zavc::update
