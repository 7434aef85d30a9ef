// The static update site of the local service server: latest.json,
// latest.json.sig and the release files of one folder, served over HTTPS
// with a self-signed certificate made at start, with fault switches for tests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"

namespace zavc::server {

// Switches that make the site misbehave; they may change while it runs.
struct UpdateSiteFaults {
  // Take each request but send no response head until the site stops.
  std::atomic<bool> stall_head{false};
  // Send this many bytes of a body, then nothing more until stopped (-1: off).
  std::atomic<std::int64_t> stall_body_after{-1};
  // Send this many bytes of a body that promised more, then close (-1: off).
  std::atomic<std::int64_t> close_body_after{-1};
};

struct UpdateSiteOptions {
  std::filesystem::path folder;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // any free port
  std::string prefix = "/download";
};

class UpdateSite {
 public:
  static Result<std::unique_ptr<UpdateSite>> start(UpdateSiteOptions options);
  ~UpdateSite();
  UpdateSite(const UpdateSite&) = delete;
  UpdateSite& operator=(const UpdateSite&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:PORT/download": the update client's base address.
  std::string base_url() const;
  // The site's certificate (PEM) for the client's extra trust.
  const std::string& certificate_pem() const;
  UpdateSiteFaults& faults();
  // Requests seen so far, served or not.
  std::uint64_t requests() const;
  void stop();

 private:
  struct Impl;
  explicit UpdateSite(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

using ManifestSecretKey = std::array<std::uint8_t, 64>;

// The content of latest.json.sig for these manifest bytes: padded Base64 of
// the Ed25519 signature over the label and the bytes, and a line feed.
std::string sign_manifest(std::string_view manifest, const ManifestSecretKey& secret_key);

// Writes latest.json (the bytes as given) and latest.json.sig into the folder.
Result<void> publish_manifest(const std::filesystem::path& folder, std::string_view manifest,
                              const ManifestSecretKey& secret_key);

// The site of a local run: its manifest key, kept in key_file as the hex of
// its seed (made 0600 when missing), and a manifest for this build's own
// version (its file a note that the build was not published), so a
// program of this build finds itself current. Written at every start: the
// files' addresses carry the site's port, which changes. The key's public
// half in hex, for the program's ZAVC_UPDATE_KEY.
Result<std::string> prepare_local_site(const std::filesystem::path& folder, const std::filesystem::path& key_file,
                                       std::string_view base_url);

}  // namespace zavc::server
